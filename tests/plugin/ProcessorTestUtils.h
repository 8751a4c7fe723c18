#pragma once

#include "plugin/MirelAudioProcessor.h"

#include <functional>

/** Helpers for driving the processor the way a host does. */
namespace proctest
{
/** Sets a parameter in real units through the host-parameter interface. */
inline void setParam(MirelAudioProcessor& p, const char* id, float value)
{
    auto* param = p.parameters.getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(value));
}

inline float getParam(MirelAudioProcessor& p, const char* id)
{
    return p.parameters.getRawParameterValue(id)->load();
}

/** Fills a stereo buffer from a generator f(channel, frameIndex). */
inline void fill(juce::AudioBuffer<float>& buffer, int offset, const std::function<float(int, int)>& f)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample(ch, i, f(ch, offset + i));
}

/** Processes numFrames frames from a generator in host blocks of blockSize, returning the output. */
inline juce::AudioBuffer<float> render(MirelAudioProcessor& p, int numFrames, int blockSize,
                                       const std::function<float(int, int)>& f)
{
    juce::AudioBuffer<float> out(2, numFrames);
    juce::MidiBuffer midi;
    for (int start = 0; start < numFrames; start += blockSize)
    {
        const int n = std::min(blockSize, numFrames - start);
        juce::AudioBuffer<float> block(2, n);
        fill(block, start, f);
        p.processBlock(block, midi);
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom(ch, start, block, ch, 0, n);
    }
    return out;
}
} // namespace proctest
