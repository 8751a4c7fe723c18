#pragma once

#include "plugin/MirelAudioProcessor.h"
#include "support/BlockRunner.h"

#include <functional>
#include <vector>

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

/** Processes numFrames frames from a generator in host blocks whose sizes cycle through
    blockSizes, returning the output. */
inline juce::AudioBuffer<float> render(MirelAudioProcessor& p, int numFrames,
                                       const std::vector<int>& blockSizes,
                                       const std::function<float(int, int)>& f)
{
    juce::AudioBuffer<float> out(2, numFrames);
    juce::MidiBuffer midi;
    testsignals::forEachBlock(numFrames, blockSizes,
                              [&](int start, int n)
                              {
                                  juce::AudioBuffer<float> block(2, n);
                                  fill(block, start, f);
                                  p.processBlock(block, midi);
                                  for (int ch = 0; ch < 2; ++ch)
                                      out.copyFrom(ch, start, block, ch, 0, n);
                              });
    return out;
}

/** The same in host blocks of blockSize. */
inline juce::AudioBuffer<float> render(MirelAudioProcessor& p, int numFrames, int blockSize,
                                       const std::function<float(int, int)>& f)
{
    return render(p, numFrames, std::vector<int>{blockSize}, f);
}
} // namespace proctest
