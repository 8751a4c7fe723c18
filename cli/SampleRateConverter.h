#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Offline sample-rate conversion of a whole programme held in memory, through libsoxr at its
    very high quality (28-bit precision, linear phase: flat to 0.913 of the lower Nyquist
    frequency, aliases and images 160 dB or more down). */
class SampleRateConverter
{
public:
    /** Converts every channel of `input` (at fromRate) to toRate at the best quality; the result has
        round(frames * toRate / fromRate) frames, aligned (no added delay). Returns an empty string or
        a one-line error. */
    static juce::String convert(const juce::AudioBuffer<float>& input, double fromRate, double toRate,
                                juce::AudioBuffer<float>& output);
};
