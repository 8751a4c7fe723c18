#pragma once

/** DENSITY: parallel upward compression folded into one gain per sample. */
class DensityCompressor
{
public:
    /** compression and punch are the raw parameter values in percent. */
    void prepare(double sampleRate, float compression, float punch);
    void reset(float compression, float punch);
    void process(float* left, float* right, int numSamples, float compression, float punch);

    /** Largest lift of the last block in dB (zero or positive). */
    float densityLiftDb = 0.0f;
};
