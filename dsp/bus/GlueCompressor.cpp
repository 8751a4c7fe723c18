#include "dsp/bus/GlueCompressor.h"

#include "dsp/bus/DynamicsMath.h"

void GlueCompressor::prepare(double newSampleRate, float punch)
{
    sampleRate = dynamics::effectiveRate(newSampleRate);

    leftDetector.setup(50.0, sampleRate, 1.4142135623730951);
    rightDetector.setup(50.0, sampleRate, 1.4142135623730951);

    detectorCoefficient = dynamics::onePoleCoefficient(0.030, sampleRate);
    fastAttack = dynamics::onePoleCoefficient(0.030, sampleRate);
    fastRelease = dynamics::onePoleCoefficient(0.060, sampleRate);
    slowAttack = dynamics::onePoleCoefficient(0.200, sampleRate);
    slowRelease = dynamics::onePoleCoefficient(1.5, sampleRate);

    tracker.prepare(sampleRate);
    amount.reset((int)std::floor(0.08 * sampleRate));

    reset(punch);
}

void GlueCompressor::reset(float punch)
{
    leftDetector.reset();
    rightDetector.reset();
    fastPower = 0.0f;
    fastReduction = slowReduction = 0.0f;
    glueGainReductionDb = 0.0f;
    tracker.reset();
    amount.setCurrentAndTargetValue(dynamics::amountFromPercent(punch));
}

float GlueCompressor::targetReduction(float g, float weight) const noexcept
{
    // The threshold sits 5 dB under the reference up to 50 %, going to 8 dB at 100 %.
    const float thresholdOffset = 5.0f + 3.0f * std::max(2.0f * g - 1.0f, 0.0f);
    const float over = dynamics::powerToDb(fastPower) - (tracker.referenceLevelDb() - thresholdOffset);
    // 2:1 above the knee, scaled by the weight.
    return 0.5f * weight * dynamics::softKnee(over);
}

void GlueCompressor::process(float* left, float* right, int numSamples, float punch)
{
    amount.setTargetValue(dynamics::amountFromPercent(punch));

    float deepest = 0.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        const float g = amount.getNextValue();
        const float l = left[i];
        const float r = right[i];
        if (!std::isfinite(l + r))
            continue;

        const double highLeft = leftDetector.processHigh(l);
        const double highRight = rightDetector.processHigh(r);
        const auto power = (float)((highLeft * highLeft + highRight * highRight) * 0.5);

        fastPower += (power - fastPower) * detectorCoefficient;
        tracker.update(power);

        const float weight = std::min(2.0f * g, 1.0f) * tracker.confidence();
        const float target = weight > 0.0f ? targetReduction(g, weight) : 0.0f;

        fastReduction += (target - fastReduction) * (target > fastReduction ? fastAttack : fastRelease);
        slowReduction += (target - slowReduction) * (target > slowReduction ? slowAttack : slowRelease);
        if (fastReduction < 1.0e-6f)
            fastReduction = 0.0f;
        if (slowReduction < 1.0e-6f)
            slowReduction = 0.0f;

        const float applied = slowReduction + 0.5f * std::max(fastReduction - slowReduction, 0.0f);
        if (applied < 1.0e-6f)
            continue;

        const float gain = dynamics::reductionToGain(applied);
        left[i] = l * gain;
        right[i] = r * gain;
        deepest = std::max(deepest, applied);
    }

    glueGainReductionDb = deepest > 0.0f ? -deepest : 0.0f;
}
