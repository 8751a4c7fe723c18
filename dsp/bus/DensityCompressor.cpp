/*
 * Multiplies each finite stereo pair in place by a gain of at least 1, worked out from the level
 * of the same input. The setters only store targets; process() hands them to the smoothers once a
 * block, while reset() jumps to them. Within a chunk the passes hand their results on through
 * per-sample arrays, and the followers, level tracker and refresh counter carry over to the next
 * chunk. prepare() has to run before process(), as it derives the coefficients and ramp lengths
 * from the rate.
 */
#include "dsp/bus/DensityCompressor.h"

#include "dsp/VectorClones.h"
#include "dsp/bus/DynamicsMath.h"
#include "dsp/common/FinitePairs.h"
#include "dsp/common/SmoothedBlock.h"
#include "dsp/common/StageSettings.h"
#include "dsp/simd/Vectors.h"

using namespace mirel::finitepairs;

void DensityCompressor::prepare(double newSampleRate, int /*maxBlock*/)
{
    sampleRate = mirel::stagesettings::effectiveRate(newSampleRate);

    levels.prepare(sampleRate, 0.005);
    fastRelease = mirel::dynamics::onePoleCoefficient(0.060, sampleRate);
    slowAttack = mirel::dynamics::onePoleCoefficient(0.4, sampleRate);
    slowRelease = mirel::dynamics::onePoleCoefficient(1.5, sampleRate);

    const int rampLength = (int)std::floor(0.08 * sampleRate);
    amount.reset(rampLength);
    glueAmount.reset(rampLength);

    // -1 lies outside the 0 to 1 amounts, so the next refresh computes its coefficient afresh.
    // levelCache can stay, since it depends on the lift alone.
    attackCache = {-1.0f, 0.0f}; // the rate changed
    reset();
}

void DensityCompressor::setAmount(float newAmount) noexcept
{
    amountTarget = mirel::stagesettings::amountWithin(newAmount, 0.5f);
}

void DensityCompressor::setGlueAmount(float newAmount) noexcept
{
    glueAmountTarget = mirel::stagesettings::amountWithin(newAmount, 0.5f);
}

void DensityCompressor::reset()
{
    amount.setCurrentAndTargetValue(amountTarget);
    glueAmount.setCurrentAndTargetValue(glueAmountTarget);
    // Needs the jump of glueAmount above and the sampleRate that prepare() sets before it calls
    // reset().
    fastAttack = attackCoefficient(glueAmount.getCurrentValue());

    levels.reset();
    fastReduction = slowReduction = 0.0f;
    readings = {};
    attackRefreshCounter = 0;
}

float DensityCompressor::attackCoefficient(float glueAmountValue) const noexcept
{
    // At a GLUE amount of 0.5 this is 0.0105 s, an attack of 10.5 ms.
    return mirel::dynamics::onePoleCoefficient(0.019 * (double)glueAmountValue + 0.001, sampleRate);
}

//==============================================================================
MIREL_VECTOR_CLONES
void DensityCompressor::process(float* left, float* right, int numSamples)
{
    amount.setTargetValue(amountTarget);
    glueAmount.setTargetValue(glueAmountTarget);

    float largestGain = 0.0f;
    // 300 samples run as chunks of 128, 128 and 44.
    for (int start = 0; start < numSamples; start += chunkLength)
    {
        const int n = std::min(chunkLength, numSamples - start);
        float* l = left + start;
        float* r = right + start;
        const bool allFinite = allPairsFinite(l, r, n);

        // The order matters: the targets need the smoothed amounts and the levels, the followers
        // need the attacks and targets, and the gains come last because they overwrite the samples
        // that the detector and the finite tests read.
        takeControls(n);
        detect(l, r, n, allFinite);
        takeTargets(n);
        follow(l, r, n, allFinite);
        largestGain = std::max(largestGain, applyGains(l, r, n, allFinite));
    }

    // largestGain stays 0 when no pair was lifted, which reads as 0 dB.
    readings.liftDb = largestGain > 1.0f ? std::max(20.0f * std::log10(largestGain), -100.0f) : 0.0f;
}

MIREL_ALWAYS_INLINE void DensityCompressor::takeControls(int n) noexcept
{
    takeSmoothedValues(amount, amountChunk.data(), n);

    // The attack follows the smoothed GLUE amount, refreshed every 16 samples. With the amount
    // steady at the value the last attack was computed from, every refresh gives that attack again.
    if (!glueAmount.isSmoothing() && glueAmount.getTargetValue() == attackCache.glueAmount)
    {
        // The refresh falls on sample counter - 1 of the chunk, as in the loop below.
        const int counter = std::max(attackRefreshCounter, 1); // 0 (after reset) refreshes at once, like 1
        const int untilRefresh = std::min(n, counter - 1);
        std::fill(attackChunk.begin(), attackChunk.begin() + untilRefresh, fastAttack);
        if (untilRefresh < n)
        {
            fastAttack = attackCache.coefficient;
            std::fill(attackChunk.begin() + untilRefresh, attackChunk.begin() + n, fastAttack);
        }
        // Leaves the counter where the loop would. From 5 with n = 100, refreshes fall on samples
        // 4, 20 and so on to 84, and the result is 1: the next chunk refreshes at its first
        // sample.
        attackRefreshCounter = ((counter - 1 - n) % 16 + 16) % 16 + 1;
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        const float p = glueAmount.getNextValue();
        if (attackRefreshCounter <= 1)
        {
            if (p != attackCache.glueAmount)
                attackCache = {p, attackCoefficient(p)};
            fastAttack = attackCache.coefficient;
            attackRefreshCounter = 16;
        }
        else
        {
            --attackRefreshCounter;
        }
        attackChunk[(size_t)i] = fastAttack;
    }
}

MIREL_ALWAYS_INLINE void DensityCompressor::detect(const float* left, const float* right, int n,
                                                   bool allFinite) noexcept
{
    levels.follow(left, right, n, allFinite,
                  [](float l, float r) MIREL_ALWAYS_INLINE_LAMBDA { return (l * l + r * r) * 0.5f; });
}

MIREL_ALWAYS_INLINE void DensityCompressor::takeTargets(int n) noexcept
{
    using mirel::simd::Float4;
    // With n not a multiple of 4 the last step also fills up to three lanes past n; they stay
    // inside the 128 values and the later passes ignore them.
    for (int i = 0; i < n; i += 4)
    {
        Float4 d;
        std::memcpy(&d, amountChunk.data() + i, sizeof(Float4));

        // The threshold sits 22 dB under the reference at 0 %, rising to 12 dB under at 100 %.
        const Float4 thresholdDistance = 22.0f - 10.0f * d;
        Float4 over, confidence;
        levels.overThreshold(i, thresholdDistance, over, confidence);
        const Float4 lift = 6.0f * d * confidence;

        // 4:1 above the 6 dB soft knee.
        Float4 knee;
        mirel::dynamics::softKnees(over, knee);
        // A knee output of 12 dB gives a 9 dB reduction, leaving 3 dB over the threshold. Without
        // lift the target is 0, so the followers release.
        const Float4 target = lift > 0.0f ? 0.75f * knee : 0.0f;
        std::memcpy(liftChunk.data() + i, &lift, sizeof(Float4));
        std::memcpy(targetChunk.data() + i, &target, sizeof(Float4));
    }
}

MIREL_ALWAYS_INLINE void DensityCompressor::follow(const float* left, const float* right, int n,
                                                   bool allFinite) noexcept
{
    // The followers move on every finite pair, whatever the lift.
    float fast = fastReduction, slow = slowReduction;
    for (int i = 0; i < n; ++i)
    {
        if (allFinite || isFinitePair(left, right, i))
        {
            const float target = targetChunk[(size_t)i];
            // A rising target uses the attack and a falling one the release. A non-finite pair
            // holds both followers.
            fast += (target - fast) * (target > fast ? attackChunk[(size_t)i] : fastRelease);
            slow += (target - slow) * (target > slow ? slowAttack : slowRelease);
        }
        // The fast follower catches peaks; after a long loud stretch the slow one has built up
        // and, releasing over 1.5 s instead of 60 ms, keeps the reduction from dropping at once.
        reductionChunk[(size_t)i] = std::max(fast, slow);
    }
    fastReduction = fast;
    slowReduction = slow;
}

MIREL_ALWAYS_INLINE float DensityCompressor::applyGains(float* left, float* right, int n,
                                                        bool allFinite) noexcept
{
    mirel::dynamics::reductionsToGains(reductionChunk.data(), gainChunk.data(), n);

    // Dry plus the compressed parallel copy at +lift dB, as one gain; no lift, no change.
    const float steadyLift = levelCache.liftDb;
    // The cached parallelLevel belongs to steadyLift, so it serves the whole chunk only if every
    // lift equals it. The helper multiplies all pairs, hence the need for allFinite.
    if (allFinite && steadyLift > 0.0f && mirel::dynamics::allEqual(liftChunk.data(), n, steadyLift))
        return mirel::dynamics::applyParallelGains(left, right, n, levelCache.parallelLevel,
                                                   gainChunk.data());

    float largest = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const float lift = liftChunk[(size_t)i];
        // The negated comparison also skips a lift that is not a number. Skipped pairs keep their
        // samples.
        if (!(lift > 0.0f) || (!allFinite && !isFinitePair(left, right, i)))
            continue;

        if (lift != levelCache.liftDb)
            levelCache = {lift, std::pow(10.0f, lift / 20.0f) - 1.0f};
        // A 3 dB lift gives a parallel level of 0.413; with 9 dB of reduction (gain 0.355) the
        // total is 1.146, about 1.2 dB, against the full 3 dB with no reduction.
        const float gain = 1.0f + levelCache.parallelLevel * gainChunk[(size_t)i];
        left[i] *= gain;
        right[i] *= gain;
        largest = std::max(largest, gain);
    }
    return largest;
}
