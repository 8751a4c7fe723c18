#pragma once

#include "dsp/loud/LiteMaxProbe.h"

#include <cstdint>
#include <vector>

/** LIMIT: look-ahead true-peak (or sample-peak) limiter with band-limiting.

    In TRUE PEAK the signal is band-limited just under 20 kHz and its inter-sample
    peaks are detected by the probe; in SAMPLE PEAK the probe's sample peak is used.
    A sliding maximum over the look-ahead drives a fast gain capped by a slow one,
    and a per-sample safety gain on the delayed signal catches what is left. */
class LiteMaximizer
{
public:
    static constexpr int maxSections = 8;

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

    /** Number of band-limiting sections in use (valid after prepare). */
    int getBandLimitSections() const noexcept { return bandLimitSections; }

    /** Deepest gain of the last block in dB (zero or negative). */
    float limiterDb = 0.0f;

private:
    /** Second-order section, normalised by a0; a first-order one has b2 = a2 = 0. */
    struct Section
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    };

    /** Transposed direct form II states of every section, for one channel. */
    struct SectionStates
    {
        float s1[maxSections] = {};
        float s2[maxSections] = {};
    };

    float bandLimitSample(SectionStates& state, float x) const noexcept;

    LiteMaxProbe probe;
    Section bandLimit[maxSections];
    int bandLimitSections = 0;
    SectionStates limiterState[2];
    SectionStates deltaState[2];
    std::vector<float> rawDelay[2];
    std::vector<float> detectDelay[2];
    std::vector<float> peakQueueValues;
    std::vector<int64_t> peakQueueTimes;
    int lookahead = 0;
    int delayMask = 0;
    int delayWrite = 0;
    int queueHead = 0;
    int queueTail = 0;
    int64_t sampleCounter = 0;
    float ceilingDb = -0.3f;
    bool truePeakMode = true;
    float gain = 1.0f;
    float slowEnvelope = 1.0f;
    float safetyGain = 1.0f;
    float attackCoef = 0.0f;
    float releaseCoef = 0.0f;
    float slowReleaseCoef = 0.0f;
    float safetyReleaseCoef = 0.0f;
    float mixTarget = 1.0f;
    float mix = 1.0f;
    float mixCoef = 0.0f;
    // 6 kHz first-order low-pass (bilinear, zero at Nyquist) that splits off the highs.
    float hfSplitCoef = 0.0f;
    float hfSplitPole = 0.0f;
    float hfPowerCoef = 0.0f;
    float hfPower = 0.0f;
    float fullPower = 0.0f;
    float hfLowpass[2] = {0.0f, 0.0f};
    float hfPrevious[2] = {0.0f, 0.0f};
    float hfRatio = 0.0f;
    float hfRatioAttackCoef = 0.0f;
    float hfRatioReleaseCoef = 0.0f;
    int hfCountdown = 0;
    float hfTrimGain = 1.0f;
};
