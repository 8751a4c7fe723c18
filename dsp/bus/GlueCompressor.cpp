/*
 * Turns the level of a stereo pair into one reduction per sample and applies it to both channels.
 * process() cuts the block into chunks of up to 128 samples and passes each through detect(),
 * takeTargets(), follow() and applyReductions() in that order, since each pass reads what the ones
 * before it left in the chunk arrays. Detector, level and follower state carries over from chunk
 * to chunk and block to block. prepare() must come first: until then the follower coefficients are
 * 0 and no reduction can build up.
 */
#include "dsp/bus/GlueCompressor.h"

#include "dsp/VectorClones.h"
#include "dsp/bus/DynamicsMath.h"
#include "dsp/common/FinitePairs.h"
#include "dsp/common/SmoothedBlock.h"
#include "dsp/common/StageSettings.h"

using namespace mirel::finitepairs;

void GlueCompressor::prepare(double newSampleRate, int /*maxBlock*/)
{
    sampleRate = mirel::stagesettings::effectiveRate(newSampleRate);

    SvfSection highPass;
    highPass.setup(50.0, sampleRate, 1.4142135623730951);
    detector.setLane(0, highPass);
    detector.setLane(1, highPass);

    levels.prepare(sampleRate, 0.030);
    fastAttack = mirel::dynamics::onePoleCoefficient(0.030, sampleRate);
    fastRelease = mirel::dynamics::onePoleCoefficient(0.060, sampleRate);
    slowAttack = mirel::dynamics::onePoleCoefficient(0.200, sampleRate);
    slowRelease = mirel::dynamics::onePoleCoefficient(1.5, sampleRate);

    amount.reset((int)std::floor(0.08 * sampleRate));

    // Comes last, so that the amount starts at its target with the new ramp length.
    reset();
}

void GlueCompressor::setAmount(float newAmount) noexcept
{
    amountTarget = mirel::stagesettings::amountWithin(newAmount, 0.5f);
}

void GlueCompressor::reset()
{
    detector.reset();
    levels.reset();
    fastReduction = slowReduction = 0.0f;
    readings = {};
    amount.setCurrentAndTargetValue(amountTarget);
}

//==============================================================================
MIREL_VECTOR_CLONES
void GlueCompressor::process(float* left, float* right, int numSamples)
{
    // Setting an unchanged target does not restart a running ramp, so this can be done on each
    // block.
    amount.setTargetValue(amountTarget);

    float deepest = 0.0f;
    for (int start = 0; start < numSamples; start += chunkLength)
    {
        const int n = std::min(chunkLength, numSamples - start);
        float* l = left + start;
        float* r = right + start;
        const bool allFinite = allPairsFinite(l, r, n);

        takeSmoothedValues(amount, amountChunk.data(), n);
        detect(l, r, n, allFinite);
        takeTargets(n);
        follow(l, r, n, allFinite);
        deepest = std::max(deepest, applyReductions(l, r, n));
    }

    // The test keeps an untouched block at plain 0 rather than -0.
    readings.gainReductionDb = deepest > 0.0f ? -deepest : 0.0f;
}

MIREL_ALWAYS_INLINE void GlueCompressor::detect(const float* left, const float* right, int n,
                                                bool allFinite) noexcept
{
    // A working copy, so that the chunk keeps it in registers.
    auto highPass = detector;
    levels.follow(left, right, n, allFinite,
                  [&](float l, float r) MIREL_ALWAYS_INLINE_LAMBDA
                  {
                      mirel::simd::Double2 high = {l, r};
                      highPass.processHigh(high);
                      // The mean of both channels' squares, so one level steers both: 0.2 left and
                      // 0 right give 0.02.
                      return (float)((high[0] * high[0] + high[1] * high[1]) * 0.5);
                  });
    detector = highPass;
}

MIREL_ALWAYS_INLINE void GlueCompressor::takeTargets(int n) noexcept
{
    using mirel::simd::Float4;
    // The last step may read up to three entries past n. They stay inside the array, as its length
    // is a multiple of 4, and follow() ignores their results.
    for (int i = 0; i < n; i += 4)
    {
        Float4 g;
        std::memcpy(&g, amountChunk.data() + i, sizeof(Float4));
        const Float4 twiceG = 2.0f * g;

        // The threshold sits 5 dB under the reference up to 50 %, going to 8 dB at 100 %.
        const Float4 thresholdOffset = 5.0f + 3.0f * (twiceG - 1.0f > 0.0f ? twiceG - 1.0f : 0.0f);
        Float4 over, confidence;
        levels.overThreshold(i, thresholdOffset, over, confidence);
        // The weight grows up to an amount of 50 %; beyond that only the threshold moves. At 0.75,
        // twiceG is 1.5: the offset is 6.5 dB and the weight is the confidence alone.
        const Float4 weight = (twiceG < 1.0f ? twiceG : 1.0f) * confidence;

        // 2:1 above the 6 dB soft knee, scaled by the weight.
        Float4 knee;
        mirel::dynamics::softKnees(over, knee);
        // A knee value of 10 dB gives 5 dB at full weight and 2.5 dB at half.
        const Float4 target = weight > 0.0f ? 0.5f * weight * knee : 0.0f;
        std::memcpy(targetChunk.data() + i, &target, sizeof(Float4));
    }
}

MIREL_ALWAYS_INLINE void GlueCompressor::follow(const float* left, const float* right, int n,
                                                bool allFinite) noexcept
{
    float fast = fastReduction, slow = slowReduction;
    for (int i = 0; i < n; ++i)
    {
        // A non-finite pair gets no reduction and leaves both followers where they were.
        if (!allFinite && !isFinitePair(left, right, i))
        {
            appliedChunk[(size_t)i] = 0.0f;
            continue;
        }

        const float target = targetChunk[(size_t)i];
        fast += (target - fast) * (target > fast ? fastAttack : fastRelease);
        slow += (target - slow) * (target > slow ? slowAttack : slowRelease);
        // A release only approaches 0, so tiny remainders are cut off before they become denormal.
        if (fast < 1.0e-6f)
            fast = 0.0f;
        if (slow < 1.0e-6f)
            slow = 0.0f;

        // With slow at 2 dB and fast at 4 dB, 3 dB is applied; once fast falls below slow, slow
        // alone counts.
        appliedChunk[(size_t)i] = slow + 0.5f * std::max(fast - slow, 0.0f);
    }
    fastReduction = fast;
    slowReduction = slow;
}

MIREL_ALWAYS_INLINE float GlueCompressor::applyReductions(float* left, float* right, int n) noexcept
{
    mirel::dynamics::reductionsToGains(appliedChunk.data(), gainChunk.data(), n);
    return mirel::dynamics::applyGains(left, right, n, appliedChunk.data(), gainChunk.data());
}
