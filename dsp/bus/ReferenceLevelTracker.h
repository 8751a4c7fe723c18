#pragma once

#include "dsp/bus/DynamicsMath.h"

#include <algorithm>

/** Learns a programme reference level (linear mean square) from a detector power.

    It starts with the first 16-sample block whose slow power is above the noise
    floor, averages the first 1.5 s of such blocks, then follows slowly (3 s up,
    12 s down) and freezes while the programme sits more than 20 dB under the
    reference. Confidence fades in over the first 0.4 s of learned blocks. */
class ReferenceLevelTracker
{
public:
    /** rate is the stage's effective sample rate. Clears the learnt state. */
    void prepare(double rate);
    /** Forgets everything learnt; learning restarts with the next audible block. */
    void reset();

    /** Advances by one sample of detector power. */
    void update(float power) noexcept
    {
        slowPower += (power - slowPower) * slowCoefficient;
        blockAccumulator += power;

        if (++sampleCounter < blockLength)
            return;

        const float blockMean = blockAccumulator * 0.0625f;
        blockAccumulator = 0.0f;
        sampleCounter = 0;

        if (!(slowPower > 1.0e-7f))
            return;

        if (!started)
        {
            started = true;
            learnedCount = 0;
            learningSum = 0.0;
        }

        if (learnedCount < learningLength)
        {
            learningSum += (double)blockMean;
            ++learnedCount;
            referencePower = (float)(learningSum / learnedCount);
            referenceDb = mirel::dynamics::powerToDb(referencePower);
            confidenceValue = std::min((float)learnedCount / (float)std::max(rampLength, 1), 1.0f);
        }
        else if (!(referencePower * 0.01f > slowPower))
        {
            const float coefficient = slowPower > referencePower ? riseCoefficient : fallCoefficient;
            referencePower += (slowPower - referencePower) * coefficient;
            referenceDb = mirel::dynamics::powerToDb(referencePower);
        }
    }

    /** 0 before learning starts, rising to 1 over the fade-in. */
    float confidence() const noexcept { return confidenceValue; }

    float reference() const noexcept { return referencePower; }
    /** The reference in dB (floored at -120), kept up to date so the stages need not take its log per sample.
     */
    float referenceLevelDb() const noexcept { return referenceDb; }
    bool hasStarted() const noexcept { return started; }
    int learningBlocks() const noexcept { return learningLength; }
    int fadeInBlocks() const noexcept { return rampLength; }

private:
    static constexpr int blockLength = 16;

    float slowCoefficient = 0.0f;
    float riseCoefficient = 0.0f;
    float fallCoefficient = 0.0f;
    float slowPower = 0.0f;
    float referencePower = 0.0f;
    float blockAccumulator = 0.0f;
    double learningSum = 0.0;
    int learningLength = 1;
    int rampLength = 1;
    int learnedCount = 0;
    int sampleCounter = 0;
    bool started = false;
    float referenceDb = mirel::dynamics::powerToDb(0.0f);
    float confidenceValue = 0.0f; // kept up to date so that the stages need not divide per sample
};
