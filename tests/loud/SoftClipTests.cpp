#include "dsp/loud/SoftClip.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct Curve
{
    float knee, ceiling;
};

// The three clips at the default ceiling (-0.3 dB, punch 50 %) and a degenerate one.
const Curve curves[] = {
    {0.70794576f * 0.72443596f, 0.72443596f}, // low band: -5.8 dBFS towards -2.8 dBFS
    {0.84139514f * 0.96605088f, 0.96605088f}, // mid/high band: -1.8 towards -0.3
    {0.79432821f * 1.0232930f, 1.0232930f},   // final clip: -1.8 towards +0.2
    {0.5f, 0.5f},                             // ceiling equal to the knee
};
} // namespace

TEST(SoftClip, IdentityUpToTheKneeBothSigns)
{
    for (const auto& c : curves)
        for (float x : {0.0f, 1.0e-12f, 0.1f, c.knee * 0.999f, c.knee})
        {
            EXPECT_EQ(softClip(x, c.knee, c.ceiling), x);
            EXPECT_EQ(softClip(-x, c.knee, c.ceiling), -x);
        }
}

TEST(SoftClip, BendsMonotonicallyIntoTheCeilingWithoutOvershoot)
{
    for (const auto& c : curves)
    {
        float previous = 0.0f;
        for (int i = 0; i <= 200000; ++i)
        {
            const float x = 8.0f * (float)i / 200000.0f;
            const float y = softClip(x, c.knee, c.ceiling);
            ASSERT_GE(y, previous - 2.0e-7f) << "x " << x; // rounding of the approximant near 1
            ASSERT_LE(y, c.ceiling * (1.0f + 1.0e-6f)) << "x " << x;
            ASSERT_EQ(softClip(-x, c.knee, c.ceiling), -y);
            previous = y;
        }
    }
}

TEST(SoftClip, FollowsTanhAboveTheKneeAndReachesTheCeiling)
{
    const Curve c = curves[1];
    const float d = c.ceiling - c.knee;
    for (double t = 0.0; t < 4.97; t += 0.01)
    {
        const float x = c.knee + (float)t * d;
        EXPECT_NEAR(softClip(x, c.knee, c.ceiling), c.knee + d * std::tanh(t), 2.0e-4 * d) << "t " << t;
    }
    // From t = 4.97 on the output is the ceiling itself.
    EXPECT_FLOAT_EQ(softClip(c.knee + 4.97f * d, c.knee, c.ceiling), c.ceiling);
    EXPECT_FLOAT_EQ(softClip(1.0e30f, c.knee, c.ceiling), c.ceiling);
}

TEST(SoftClip, FinalClipTakesPlusSixDbToItsCeiling)
{
    // +6 dBFS against the default final clip: t is about 5.6, so the output is +0.2 dBFS.
    const Curve c = curves[2];
    const float x = std::pow(10.0f, 6.0f / 20.0f);
    EXPECT_FLOAT_EQ(softClip(x, c.knee, c.ceiling), 1.0232930f);
    EXPECT_FLOAT_EQ(softClip(-x, c.knee, c.ceiling), -1.0232930f);
}
