#pragma once

/** FOCUS harmonics: adds the missing 2nd to 5th harmonics of the bass to both channels. */
class LiteTranslator
{
public:
    /** focus is the raw parameter value in percent. */
    void prepare(double sampleRate, float focus);
    void reset(float focus);
    void process(float* left, float* right, int numSamples, float focus);
};
