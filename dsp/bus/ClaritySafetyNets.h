#pragma once

/** CLARITY's three dynamic band cuts: low-mid build-up, harshness, sibilance. */
class ClaritySafetyNets
{
public:
    /** clarity is the raw parameter value in percent. */
    void prepare(double sampleRate, float clarity);
    void reset(float clarity);
    void process(float* left, float* right, int numSamples, float clarity);

    /** Deepest combined cut of the last block in dB (zero or negative). */
    float clarityNetsDb = 0.0f;
};
