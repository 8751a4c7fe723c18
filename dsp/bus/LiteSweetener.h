#pragma once

/** WARMTH, the CLARITY tone curve and WIDE in one double-precision per-sample pass. */
class LiteSweetener
{
public:
    /** smile, clarity and space are the raw parameter values in percent. */
    void prepare(double sampleRate, float smile, float clarity, float space);
    void reset(float smile, float clarity, float space);
    /** right may be nullptr for a mono buffer: then only left is processed. */
    void process(float* left, float* right, int numSamples, float smile, float clarity, float space);
};
