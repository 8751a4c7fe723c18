#pragma once

/** Loudness after ITU-R BS.1770: momentary (400 ms), short-term (3 s) and gated
    integrated loudness. Constant cost per 100 ms block whatever the programme length. */
class LUFSMeter
{
public:
    void prepare(double sampleRate);
    void reset();
    void processStereo(const float* left, const float* right, int numSamples);
    /** Feeds one channel, measured as if both channels of a pair carried it. */
    void processMono(const float* samples, int numSamples);
    void updateLUFS();

    float momentaryLufs = -70.0f;
    float shortTermLufs = -70.0f;
    float integratedLufs = -70.0f;
};
