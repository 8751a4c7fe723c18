#pragma once

#include <juce_core/juce_core.h>

/** Quantises float samples to an integer format's steps, with dither. */
class Dither
{
public:
    enum class Mode
    {
        none,
        tpdf,
        shaped
    };

    void prepare(int numChannels, int bits, Mode mode, juce::uint32 seed);
    void reset();
    /** Quantises in place to `bits` (values become k / 2^(bits-1), clamped to the format's range),
        adding the dither first. */
    void process(float* const* channels, int numChannels, int numFrames);

private:
    int bits = 24;
};
