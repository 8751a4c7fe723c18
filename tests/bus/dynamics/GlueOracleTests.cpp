// GLUE against its plain per-sample form: one sample at a time, the detector high-pass,
// the power follower and the reference, the target, the two followers and the gain, with
// the scalar level conversions (std::log10, std::pow) where the stage takes short series
// four samples at a time. The chunked stage must match it within float rounding whatever
// the block sizes, also while the amount ramps and around non-finite samples.
#include "DynamicsTestSupport.h"

#include "dsp/bus/DynamicsMath.h"
#include "dsp/bus/GlueCompressor.h"
#include "dsp/bus/ReferenceLevelTracker.h"
#include "dsp/common/SvfSection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace dyntest;

namespace
{
class GlueOracle
{
public:
    GlueOracle(double rate, float glueAmount)
    {
        for (auto& h : highPass)
            h.setup(50.0, rate, 1.4142135623730951);
        tracker.prepare(rate);
        powerCoef = mirel::dynamics::onePoleCoefficient(0.030, rate);
        fastAttack = mirel::dynamics::onePoleCoefficient(0.030, rate);
        fastRelease = mirel::dynamics::onePoleCoefficient(0.060, rate);
        slowAttack = mirel::dynamics::onePoleCoefficient(0.200, rate);
        slowRelease = mirel::dynamics::onePoleCoefficient(1.5, rate);
        amount.reset((int)std::floor(0.08 * rate));
        amount.setCurrentAndTargetValue(glueAmount);
    }

    void setAmount(float glueAmount) { amount.setTargetValue(glueAmount); }

    /** One pair in place; returns the reduction applied in dB. */
    float process(float& left, float& right)
    {
        const float g = amount.getNextValue();
        const bool finite = std::isfinite(left + right);
        if (finite)
        {
            const double hl = highPass[0].processHigh(left), hr = highPass[1].processHigh(right);
            const auto p = (float)((hl * hl + hr * hr) * 0.5);
            power += (p - power) * powerCoef;
            tracker.update(p);
        }

        // 2:1 above a 6 dB soft knee, the threshold 5 dB under the reference (8 dB at 100 %).
        const float offset = 5.0f + 3.0f * std::max(2.0f * g - 1.0f, 0.0f);
        const float over = mirel::dynamics::powerToDb(power) - (tracker.referenceLevelDb() - offset);
        const float weight = std::min(2.0f * g, 1.0f) * tracker.confidence();
        const float knee = over <= -3.0f ? 0.0f : over >= 3.0f ? over : (over + 3.0f) * (over + 3.0f) / 12.0f;
        const float target = weight > 0.0f ? 0.5f * weight * knee : 0.0f;
        if (!finite)
            return 0.0f;

        fast += (target - fast) * (target > fast ? fastAttack : fastRelease);
        slow += (target - slow) * (target > slow ? slowAttack : slowRelease);
        if (fast < 1.0e-6f)
            fast = 0.0f;
        if (slow < 1.0e-6f)
            slow = 0.0f;
        const float applied = slow + 0.5f * std::max(fast - slow, 0.0f);
        if (applied >= 1.0e-6f)
        {
            const float gain = mirel::dynamics::reductionToGain(applied);
            left *= gain;
            right *= gain;
            return applied;
        }
        return 0.0f;
    }

private:
    SvfSection highPass[2];
    ReferenceLevelTracker tracker;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> amount;
    float power = 0.0f, fast = 0.0f, slow = 0.0f;
    float powerCoef, fastAttack, fastRelease, slowAttack, slowRelease;
};
} // namespace

TEST(GlueAgainstOracle, EveryBlockSizeGivesThePerSampleCompressor)
{
    // Learning at -12 dB, a burst 12 dB up, a quieter stretch; GLUE from 50 % to 100 % at 1.5 s
    // (ramping over 80 ms), a NaN and an infinity in the burst.
    const double fs = 44100.0;
    const int n = (int)(4.0 * fs);
    Stereo in{testsignals::pinkNoise(n, 0.25, 31), testsignals::pinkNoise(n, 0.2, 32)};
    for (int i = 0; i < n; ++i)
    {
        const double t = i / fs;
        const float gain = t < 2.0 ? 1.0f : t < 2.6 ? 4.0f : 0.3f;
        in.left[(size_t)i] *= gain;
        in.right[(size_t)i] *= gain;
    }
    in.left[(size_t)(2.2 * fs)] = std::numeric_limits<float>::quiet_NaN();
    in.right[(size_t)(2.3 * fs) + 5] = std::numeric_limits<float>::infinity();
    const int changeAt = (int)(1.5 * fs);

    Stereo expected = in;
    std::vector<float> reduction((size_t)n);
    GlueOracle oracle(fs, 0.5f);
    for (int i = 0; i < n; ++i)
    {
        if (i == changeAt)
            oracle.setAmount(1.0f);
        reduction[(size_t)i] = oracle.process(expected.left[(size_t)i], expected.right[(size_t)i]);
    }
    ASSERT_GT(*std::max_element(reduction.begin(), reduction.end()), 3.0f); // it compressed

    for (const int block : {1, 7, 64, 511, 4096})
    {
        GlueCompressor glue;
        glue.setAmount(0.5f);
        glue.prepare(fs, block);
        Stereo out = in;
        double worst = 0.0, worstDb = 0.0;
        int worstAt = 0;
        for (int start = 0; start < n;)
        {
            // The block holding the change is cut there, as a host's automation would.
            int len = std::min(block, n - start);
            if (start < changeAt && changeAt < start + len)
                len = changeAt - start;
            glue.setAmount(start < changeAt ? 0.5f : 1.0f);
            glue.process(out.left.data() + start, out.right.data() + start, len);
            const float deepest =
                *std::max_element(reduction.begin() + start, reduction.begin() + start + len);
            worstDb = std::max(worstDb, std::fabs((double)glue.getReadings().gainReductionDb + deepest));
            for (int i = start; i < start + len; ++i)
            {
                for (const auto& [got, want] : {std::pair{out.left[(size_t)i], expected.left[(size_t)i]},
                                                std::pair{out.right[(size_t)i], expected.right[(size_t)i]}})
                {
                    if (std::isfinite(want) ? std::fabs((double)got - want) > worst
                                            : !(std::isnan(want) ? std::isnan(got) : got == want))
                    {
                        worst = std::isfinite(want) ? std::fabs((double)got - want) : 1.0e9;
                        worstAt = i;
                    }
                }
            }
            start += len;
        }
        EXPECT_LT(worst, 2.0e-6) << "blocks of " << block << ", worst at " << worstAt;
        EXPECT_LT(worstDb, 1.0e-4) << "blocks of " << block;
    }
}
