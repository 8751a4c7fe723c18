#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Converts a whole programme held in memory from one sample rate to another. */
class SampleRateConverter
{
public:
    /** Converts every channel of `input` (at fromRate) to toRate at the best quality; the result has
        round(frames * toRate / fromRate) frames, aligned (no added delay). Returns an empty string or
        a one-line error. */
    static juce::String convert(const juce::AudioBuffer<float>& input, double fromRate, double toRate,
                                juce::AudioBuffer<float>& output);
};
