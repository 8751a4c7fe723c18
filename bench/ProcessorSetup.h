#pragma once

#include "plugin/MirelAudioProcessor.h"

#include <cmath>

namespace benchsupport
{
inline void setParam(MirelAudioProcessor& p, const char* id, float value)
{
    auto* param = p.parameters.getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(value));
}

/** Ten seconds of a deterministic, music-like stereo signal: noise with a decaying
    kick every half second and a bass tone. */
inline juce::AudioBuffer<float> programme(double rate)
{
    const int n = (int)(rate * 10.0);
    juce::AudioBuffer<float> b(2, n);
    juce::Random random(42);
    float pink = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        const double beat = std::fmod(t, 0.5);
        const float kick = (float)(0.6 * std::exp(-beat * 18.0) *
                                   std::sin(2.0 * juce::MathConstants<double>::pi * 55.0 * beat));
        const float bass = (float)(0.2 * std::sin(2.0 * juce::MathConstants<double>::pi * 41.2 * t));
        pink = 0.97f * pink + 0.03f * (random.nextFloat() * 2.0f - 1.0f);
        for (int ch = 0; ch < 2; ++ch)
            b.setSample(ch, i, kick + bass + 2.5f * pink + 0.02f * (random.nextFloat() - 0.5f));
    }
    return b;
}

/** Sets loudness +6, smile and space 50 % (all stages on) and prepares for the host rate and block. */
inline void prepareAllStages(MirelAudioProcessor& p, double rate, int block)
{
    setParam(p, "loudness", 6.0f);
    setParam(p, "smile", 50.0f);
    setParam(p, "space", 50.0f);
    p.prepareToPlay(rate, block);
}
/** The programme in host blocks, looping back to its start at its end. */
class ProgrammeFeed
{
public:
    ProgrammeFeed(double rate, int blockSize)
        : source(programme(rate)), buffer(2, blockSize), block(blockSize)
    {
    }

    /** The next block of the programme, in a buffer that is the feed's to overwrite. */
    juce::AudioBuffer<float>& next()
    {
        if (position + block > source.getNumSamples())
            position = 0;
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom(ch, 0, source, ch, position, block);
        position += block;
        return buffer;
    }

private:
    const juce::AudioBuffer<float> source;
    juce::AudioBuffer<float> buffer;
    const int block;
    int position = 0;
};
} // namespace benchsupport
