// The input conditioner against its plain per-sample form: each sample repaired, through the
// DC blocker and then, from 88.2 kHz, through the three sections of a sixth-order Butterworth
// low-pass one after the other, designed here in double from the pole angles. The stage runs
// the sections as a wavefront over the block; its output must match whatever the block sizes,
// the one- and two-sample blocks that never fill the wavefront included.
#include "DynamicsTestSupport.h"

#include "dsp/bus/InputConditioner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace dyntest;

namespace
{
class ConditionerOracle
{
public:
    explicit ConditionerOracle(double fs) : dcCoefficient(std::exp(-3.14159265358979323846 / fs))
    {
        if (fs < 88200.0)
            return;
        // Bilinear Butterworth sections with the corner pre-warped: pole pair k has
        // 1/Q = 2 sin((2k + 1) pi / 12).
        const double k = std::tan(3.14159265358979323846 * std::min(0.45 * fs, 32000.0) / fs);
        for (int s = 0; s < 3; ++s)
        {
            const double inverseQ = 2.0 * std::sin((2 * s + 1) * 3.14159265358979323846 / 12.0);
            const double a0 = k * k + inverseQ * k + 1.0;
            Section section{k * k / a0, 2.0 * k * k / a0, k * k / a0, 2.0 * (k * k - 1.0) / a0,
                            (k * k - inverseQ * k + 1.0) / a0};
            for (auto& chain : sections)
                chain.push_back(section);
        }
    }

    float process(int channel, float x)
    {
        const float repaired = std::isfinite(x) ? std::clamp(x, -64.0f, 64.0f) : 0.0f;
        auto& dc = blockers[channel];
        dc.out = (double)repaired - dc.in + dcCoefficient * dc.out;
        dc.in = repaired;
        double y = dc.out;
        for (auto& s : sections[channel])
            y = s(y);
        return (float)y;
    }

private:
    struct Section
    {
        double b0, b1, b2, a1, a2, s1 = 0.0, s2 = 0.0;
        double operator()(double x)
        {
            const double y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }
    };
    struct Blocker
    {
        double in = 0.0, out = 0.0;
    };

    double dcCoefficient;
    Blocker blockers[2];
    std::vector<Section> sections[2];
};
} // namespace

TEST(InputConditionerAgainstOracle, EveryBlockSizeGivesThePerSampleChain)
{
    for (const double fs : {48000.0, 96000.0, 192000.0})
    {
        SCOPED_TRACE(fs);
        // Noise on a DC offset, a burst far over the clamp, and a NaN and an infinity.
        const int n = (int)(0.25 * fs);
        Stereo in{testsignals::pinkNoise(n, 0.3, 51), testsignals::whiteNoise(n, 0.5, 52)};
        for (int i = 0; i < n; ++i)
            in.left[(size_t)i] += 0.2f;
        for (int i = n / 3; i < n / 3 + 40; ++i)
            in.right[(size_t)i] *= 400.0f;
        in.left[(size_t)(n / 2)] = std::numeric_limits<float>::quiet_NaN();
        in.right[(size_t)(n / 2 + 7)] = std::numeric_limits<float>::infinity();

        ConditionerOracle oracle(fs);
        Stereo expected = in;
        for (int i = 0; i < n; ++i)
        {
            expected.left[(size_t)i] = oracle.process(0, in.left[(size_t)i]);
            expected.right[(size_t)i] = oracle.process(1, in.right[(size_t)i]);
        }

        for (const int block : {1, 2, 3, 7, 64, 511, 4096})
        {
            InputConditioner conditioner;
            conditioner.prepare(fs, block);
            Stereo out = in;
            for (int start = 0; start < n; start += block)
                conditioner.process(out.left.data() + start, out.right.data() + start,
                                    std::min(block, n - start));
            double worst = 0.0;
            int worstAt = 0;
            for (int i = 0; i < n; ++i)
            {
                // Relative to the sample from full scale up (the clamped burst reaches 64, and the
                // float DC blocker carries its rounding for a long while after).
                const auto miss = [](float got, float want)
                { return std::fabs((double)got - want) / std::max(1.0, std::fabs((double)want)); };
                const double d = std::max(miss(out.left[(size_t)i], expected.left[(size_t)i]),
                                          miss(out.right[(size_t)i], expected.right[(size_t)i]));
                if (!(d <= worst))
                {
                    worst = d;
                    worstAt = i;
                }
            }
            EXPECT_LT(worst, 1.0e-3) << "blocks of " << block << ", worst at " << worstAt;
        }
    }
}
