#pragma once

#include <juce_dsp/juce_dsp.h>

/** First stage of the chain: replaces non-finite samples, clamps absurd values,
    removes DC and (from 88.2 kHz) band-limits the input to 32 kHz.
    Runs in place on both channels of every block. */
class InputConditioner
{
public:
    void prepare(double sampleRate);
    void reset();
    void process(float* left, float* right, int numSamples);
};
