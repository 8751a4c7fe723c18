#include "dsp/bus/DensityCompressor.h"

#include "dsp/bus/DynamicsMath.h"

void DensityCompressor::prepare(double newSampleRate, float compression, float punch)
{
    sampleRate = dynamics::effectiveRate(newSampleRate);

    detectorCoefficient = dynamics::onePoleCoefficient(0.005, sampleRate);
    fastRelease = dynamics::onePoleCoefficient(0.060, sampleRate);
    slowAttack = dynamics::onePoleCoefficient(0.4, sampleRate);
    slowRelease = dynamics::onePoleCoefficient(1.5, sampleRate);

    tracker.prepare(sampleRate);

    const int rampLength = (int)std::floor(0.08 * sampleRate);
    amount.reset(rampLength);
    glueAmount.reset(rampLength);

    reset(compression, punch);
}

void DensityCompressor::reset(float compression, float punch)
{
    amount.setCurrentAndTargetValue(dynamics::amountFromPercent(compression));
    glueAmount.setCurrentAndTargetValue(dynamics::amountFromPercent(punch));
    fastAttack = attackCoefficient(glueAmount.getCurrentValue());

    fastPower = 0.0f;
    fastReduction = slowReduction = 0.0f;
    densityLiftDb = 0.0f;
    attackRefreshCounter = 0;
    tracker.reset();
}

float DensityCompressor::attackCoefficient(float glueAmountValue) const noexcept
{
    return dynamics::onePoleCoefficient(0.019 * (double)glueAmountValue + 0.001, sampleRate);
}

float DensityCompressor::parallelTarget(float d) const noexcept
{
    // The threshold sits 22 dB under the reference at 0 %, rising to 12 dB under at 100 %.
    const float thresholdDistance = 22.0f - 10.0f * d;
    const float over = dynamics::powerToDb(fastPower) - (tracker.referenceLevelDb() - thresholdDistance);
    return 0.75f * dynamics::softKnee(over); // 4:1
}

void DensityCompressor::process(float* left, float* right, int numSamples, float compression, float punch)
{
    amount.setTargetValue(dynamics::amountFromPercent(compression));
    glueAmount.setTargetValue(dynamics::amountFromPercent(punch));

    float largestGain = 0.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        const float d = amount.getNextValue();
        const float p = glueAmount.getNextValue();

        if (attackRefreshCounter <= 1)
        {
            fastAttack = attackCoefficient(p);
            attackRefreshCounter = 16;
        }
        else
        {
            --attackRefreshCounter;
        }

        const float l = left[i];
        const float r = right[i];
        if (!std::isfinite(l + r))
            continue;

        const float power = (l * l + r * r) * 0.5f;
        fastPower += (power - fastPower) * detectorCoefficient;
        tracker.update(power);

        const float liftDb = 6.0f * d * tracker.confidence();
        const float target = liftDb > 0.0f ? parallelTarget(d) : 0.0f;

        fastReduction += (target - fastReduction) * (target > fastReduction ? fastAttack : fastRelease);
        slowReduction += (target - slowReduction) * (target > slowReduction ? slowAttack : slowRelease);

        if (!(liftDb > 0.0f))
            continue;

        // Dry plus the compressed parallel copy at +liftDb, as one gain.
        if (liftDb != levelCache.liftDb)
            levelCache = {liftDb, std::pow(10.0f, liftDb / 20.0f) - 1.0f};
        const float parallelLevel = levelCache.parallelLevel;
        const float parallelGain = dynamics::reductionToGain(std::max(fastReduction, slowReduction));
        const float gain = 1.0f + parallelLevel * parallelGain;

        left[i] = l * gain;
        right[i] = r * gain;
        largestGain = std::max(largestGain, gain);
    }

    densityLiftDb = largestGain > 1.0f ? std::max(20.0f * std::log10(largestGain), -100.0f) : 0.0f;
}
