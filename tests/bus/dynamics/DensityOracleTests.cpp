// DENSITY against its plain per-sample form: one sample at a time the smoothed amounts, the
// attack refreshed from the smoothed GLUE amount every 16 samples, the detector, the target,
// the two followers and the parallel gain, with the scalar level conversions. The chunked
// stage (with its steady-attack and steady-lift shortcuts) must match it within float
// rounding whatever the block sizes, while both amounts move and around non-finite samples.
#include "DynamicsTestSupport.h"

#include "dsp/bus/DensityCompressor.h"
#include "dsp/bus/DynamicsMath.h"
#include "dsp/bus/ReferenceLevelTracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace dyntest;

namespace
{
class DensityOracle
{
public:
    DensityOracle(double sampleRate, float density, float glueAmount) : rate(sampleRate)
    {
        tracker.prepare(rate);
        powerCoef = mirel::dynamics::onePoleCoefficient(0.005, rate);
        fastRelease = mirel::dynamics::onePoleCoefficient(0.060, rate);
        slowAttack = mirel::dynamics::onePoleCoefficient(0.4, rate);
        slowRelease = mirel::dynamics::onePoleCoefficient(1.5, rate);
        for (auto* s : {&amount, &glue})
            s->reset((int)std::floor(0.08 * rate));
        set(density, glueAmount);
        amount.setCurrentAndTargetValue(amount.getTargetValue());
        glue.setCurrentAndTargetValue(glue.getTargetValue());
    }

    void set(float density, float glueAmount)
    {
        amount.setTargetValue(density);
        glue.setTargetValue(glueAmount);
    }

    /** One pair in place; returns its total gain (0 where nothing is lifted). */
    float process(float& left, float& right)
    {
        const float d = amount.getNextValue();
        // The attack, 1 ms plus 19 ms times the GLUE amount, taken anew every 16 samples.
        const float g = glue.getNextValue();
        if (refresh <= 1)
        {
            attack = mirel::dynamics::onePoleCoefficient(0.019 * (double)g + 0.001, rate);
            refresh = 16;
        }
        else
        {
            --refresh;
        }

        const bool finite = std::isfinite(left + right);
        if (finite)
        {
            const float p = (left * left + right * right) * 0.5f;
            power += (p - power) * powerCoef;
            tracker.update(p);
        }

        // 4:1 above a 6 dB soft knee, the threshold 22 dB (at 0 %) to 12 dB (at 100 %) under the reference.
        const float over =
            mirel::dynamics::powerToDb(power) - (tracker.referenceLevelDb() - (22.0f - 10.0f * d));
        const float lift = 6.0f * d * tracker.confidence();
        const float knee = over <= -3.0f ? 0.0f : over >= 3.0f ? over : (over + 3.0f) * (over + 3.0f) / 12.0f;
        const float target = lift > 0.0f ? 0.75f * knee : 0.0f;
        if (finite)
        {
            fast += (target - fast) * (target > fast ? attack : fastRelease);
            slow += (target - slow) * (target > slow ? slowAttack : slowRelease);
        }
        if (!(lift > 0.0f) || !finite)
            return 0.0f;

        const float total = 1.0f + (std::pow(10.0f, lift / 20.0f) - 1.0f) *
                                       mirel::dynamics::reductionToGain(std::max(fast, slow));
        left *= total;
        right *= total;
        return total;
    }

private:
    double rate;
    ReferenceLevelTracker tracker;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> amount, glue;
    float power = 0.0f, fast = 0.0f, slow = 0.0f, attack = 0.0f;
    float powerCoef, fastRelease, slowAttack, slowRelease;
    int refresh = 0;
};

struct Setting
{
    int from;
    float density, glue; // the amounts, 0 to 1
};
} // namespace

TEST(DensityAgainstOracle, EveryBlockSizeGivesThePerSampleCompressor)
{
    // Learning at the reference, a quiet passage (lifted) with bursts every 0.7 s, and the
    // amounts moved twice, each time 20 ms before a burst so that the attack ramps through it.
    const double fs = 48000.0;
    const int n = (int)(6.0 * fs);
    Stereo in{testsignals::pinkNoise(n, 0.2, 41), testsignals::pinkNoise(n, 0.15, 42)};
    for (int i = 0; i < n; ++i)
    {
        const double t = i / fs;
        const float gain = t < 2.0 ? 1.0f : std::fmod(t, 0.7) < 0.1 ? 2.0f : 0.03f;
        in.left[(size_t)i] *= gain;
        in.right[(size_t)i] *= gain;
    }
    in.left[(size_t)(3.3 * fs)] = std::numeric_limits<float>::quiet_NaN();
    in.right[(size_t)(4.1 * fs) + 3] = -std::numeric_limits<float>::infinity();
    const Setting settings[] = {
        {0, 0.6f, 0.2f}, {(int)(3.48 * fs), 1.0f, 0.9f}, {(int)(4.88 * fs), 0.3f, 0.0f}};
    const auto settingAt = [&](int i)
    {
        Setting s = settings[0];
        for (const auto& c : settings)
            if (c.from <= i)
                s = c;
        return s;
    };

    Stereo expected = in;
    std::vector<float> totals((size_t)n);
    DensityOracle oracle(fs, settings[0].density, settings[0].glue);
    for (int i = 0; i < n; ++i)
    {
        for (const auto& c : settings)
            if (c.from == i && i > 0)
                oracle.set(c.density, c.glue);
        totals[(size_t)i] = oracle.process(expected.left[(size_t)i], expected.right[(size_t)i]);
    }
    ASSERT_GT(*std::max_element(totals.begin(), totals.end()), 1.5f); // it lifted

    for (const int block : {1, 7, 64, 511, 4096})
    {
        DensityCompressor density;
        density.setAmount(settings[0].density);
        density.setGlueAmount(settings[0].glue);
        density.prepare(fs, block);
        Stereo out = in;
        double worst = 0.0, worstDb = 0.0;
        int worstAt = 0;
        for (int start = 0; start < n;)
        {
            // Blocks are cut where a setting changes, as a host's automation would.
            int len = std::min(block, n - start);
            for (const auto& c : settings)
                if (start < c.from && c.from < start + len)
                    len = c.from - start;
            const Setting s = settingAt(start);
            density.setAmount(s.density);
            density.setGlueAmount(s.glue);
            density.process(out.left.data() + start, out.right.data() + start, len);
            const float largest = *std::max_element(totals.begin() + start, totals.begin() + start + len);
            const double expectedDb = largest > 1.0f ? 20.0 * std::log10(largest) : 0.0;
            worstDb = std::max(worstDb, std::fabs(density.getReadings().liftDb - expectedDb));
            for (int i = start; i < start + len; ++i)
            {
                for (const auto& [got, want] : {std::pair{out.left[(size_t)i], expected.left[(size_t)i]},
                                                std::pair{out.right[(size_t)i], expected.right[(size_t)i]}})
                {
                    const double miss = std::isfinite(want) ? std::fabs((double)got - want)
                                        : (std::isnan(want) ? !std::isnan(got) : got != want) ? 1.0e9
                                                                                              : 0.0;
                    if (miss > worst)
                    {
                        worst = miss;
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
