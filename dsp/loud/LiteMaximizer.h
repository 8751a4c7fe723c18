#pragma once

#include "dsp/loud/LiteMaxProbe.h"

/** LIMIT: look-ahead true-peak (or sample-peak) limiter with band-limiting. */
class LiteMaximizer
{
public:
    void prepare(double sampleRate);
    void reset();

    /** Takes the block's raw "ceiling", "ceilingMode" and "outputMode" values. */
    void setParameters(float ceiling, float ceilingMode, float outputMode);

    /** Limits both channels in place; the output is delayed by getLookahead() samples. */
    void process(float* left, float* right, int numSamples);

    /** Runs the DELTA reference through the same band-limiting filter as the limiter path. */
    void bandLimitDelta(float* left, float* right, int numSamples);

    /** Look-ahead D in samples (valid after prepare). */
    int getLookahead() const noexcept { return lookahead; }

    /** Deepest gain of the last block in dB (zero or negative). */
    float limiterDb = 0.0f;

private:
    int lookahead = 0;
};
