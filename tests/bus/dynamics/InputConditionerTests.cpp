/*
 * Runs stereo buffers through InputConditioner and compares the result with exact or closed-form
 * expectations. The condition helper builds a new conditioner on each call, so no history passes
 * between runs, and toneGainDb measures filter gain on top of it. Only the reset test drives one
 * instance by hand, because it needs two passes through the same state.
 */
#include "DynamicsTestSupport.h"

#include "dsp/bus/InputConditioner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace dyntest;

namespace
{
constexpr float infValue = std::numeric_limits<float>::infinity();
constexpr float nanValue = std::numeric_limits<float>::quiet_NaN();

// Takes the signal by value and filters that copy in place as one block, so the caller's input
// stays intact for comparison.
Stereo condition(double rate, Stereo s)
{
    InputConditioner conditioner;
    conditioner.prepare(rate, s.size());
    conditioner.process(s.left.data(), s.right.data(), s.size());
    return s;
}

/** Steady-state gain in dB of the conditioner for a tone at frequency. */
double toneGainDb(double rate, double frequency)
{
    const int n = 16384;
    // These first output samples are left out of the measurement so that the filters' response to
    // the tone's onset does not distort the amplitude.
    const int settle = 4096;
    auto in = testsignals::sine(frequency, rate, n + settle, 0.5);
    auto out = condition(rate, {in, in});
    return testsignals::toDb(testsignals::toneAmplitude(out.left.data() + settle, n, frequency, rate) / 0.5);
}
} // namespace

TEST(InputConditioner, ReplacesNonFiniteSamplesAndClampsHugeOnes)
{
    struct Case
    {
        float input, expected;
    };
    // Non-finite input becomes 0, while finite input is limited to the range -64 to 64. An input
    // of exactly 64 sits on the limit and passes unchanged.
    const Case cases[] = {{nanValue, 0.0f},   {infValue, 0.0f}, {-infValue, 0.0f}, {1000.0f, 64.0f},
                          {-1000.0f, -64.0f}, {1.0e30f, 64.0f}, {64.0f, 64.0f},    {-0.25f, -0.25f}};
    for (const auto& c : cases)
    {
        // The first sample after preparation leaves the DC blocker unchanged, so it shows the sanitised
        // value.
        const auto out = condition(48000.0, {{c.input, 0.0f}, {c.input, 0.0f}});
        EXPECT_EQ(out.left[0], c.expected) << "input " << c.input;
        EXPECT_EQ(out.right[0], c.expected) << "input " << c.input;
    }
}

TEST(InputConditioner, InvalidSamplesInsideProgrammeBehaveLikeTheirRepairedValues)
{
    for (double rate : {48000.0, 96000.0})
    {
        auto noisy = Stereo{testsignals::pinkNoise(4000, 0.2, 1), testsignals::pinkNoise(4000, 0.2, 2)};
        auto repaired = noisy;
        const std::pair<int, float> bad[] = {
            {100, nanValue}, {1000, infValue}, {2000, -infValue}, {3000, 500.0f}};
        for (auto [i, v] : bad)
        {
            noisy.left[(size_t)i] = v;
            // The right channel is hit one sample later, so each bad value sits beside a good one:
            // left 100 is NaN while right 100 is normal. Zeroing the whole pair would therefore
            // fail the comparison.
            noisy.right[(size_t)i + 1] = v;
            const float fix = std::isfinite(v) ? std::copysign(64.0f, v) : 0.0f;
            repaired.left[(size_t)i] = fix;
            repaired.right[(size_t)i + 1] = fix;
        }
        const auto a = condition(rate, noisy);
        EXPECT_TRUE(allFinite(a));
        // Exact equality over the whole run shows that the raw bad value never enters the filter
        // state, where it would alter later samples too.
        EXPECT_TRUE(identical(a, condition(rate, repaired))) << rate;
    }
}

TEST(InputConditioner, DcDecaysWithTimeConstantOfRateOverPi)
{
    for (double rate : {44100.0, 48000.0, 96000.0, 192000.0})
    {
        // A one-pole blocker with a 0.5 Hz corner has a time constant of rate / pi samples, about
        // 15279 at 48 kHz. A step of 0.5 should then be near 0.184 after one time constant and
        // 0.0034 after five.
        const int tau = (int)std::lround(rate / M_PI);
        auto out = condition(rate, {Signal((size_t)(5 * tau), 0.5f), Signal((size_t)(5 * tau), -0.5f)});
        EXPECT_NEAR(out.left[(size_t)tau] / 0.5, std::exp(-1.0), 0.005) << rate;
        EXPECT_NEAR(out.right[(size_t)tau] / -0.5, std::exp(-1.0), 0.005) << rate;
        EXPECT_NEAR(out.left[(size_t)(5 * tau - 1)] / 0.5, std::exp(-5.0), 0.001) << rate;
    }
}

TEST(InputConditioner, LowPassStartsAt88kAndCutsAt32kHz)
{
    for (double rate : {88200.0, 96000.0, 192000.0})
    {
        // Bisect for the -3 dB point.
        double lo = 20000.0, hi = 40000.0;
        for (int step = 0; step < 12; ++step)
        {
            const double mid = 0.5 * (lo + hi);
            (toneGainDb(rate, mid) > -3.0103 ? lo : hi) = mid;
        }
        EXPECT_NEAR(0.5 * (lo + hi), 32000.0, 50.0) << rate;
        EXPECT_NEAR(toneGainDb(rate, 10000.0), 0.0, 0.01) << rate;
    }
    // Sixth order: a 40 kHz tone at 96 kHz is about 40 dB down.
    EXPECT_LT(toneGainDb(96000.0, 40000.0), -38.0);

    for (double rate : {44100.0, 48000.0})
        EXPECT_NEAR(toneGainDb(rate, 20000.0), 0.0, 0.01) << "no low-pass at " << rate;
}

TEST(InputConditioner, SilenceAndInvalidInputStayExactlySilent)
{
    for (double rate : {44100.0, 96000.0})
    {
        auto quiet = silence(20000);
        for (size_t i = 0; i < quiet.left.size(); i += 7)
            quiet.left[i] = (i % 2) ? nanValue : infValue;
        const auto out = condition(rate, quiet);
        EXPECT_TRUE(identical(out, silence(20000))) << rate;
    }
}

TEST(InputConditioner, NonFiniteSampleRateIsTreatedAs48k)
{
    const auto programme = Stereo{testsignals::pinkNoise(6000, 0.3, 5), testsignals::pinkNoise(6000, 0.3, 6)};
    const auto reference = condition(48000.0, programme);
    for (double rate : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        EXPECT_TRUE(identical(condition(rate, programme), reference)) << rate;
}

TEST(InputConditioner, ResetForgetsHistory)
{
    const auto programme = Stereo{testsignals::pinkNoise(6000, 0.3, 3), testsignals::pinkNoise(6000, 0.3, 4)};
    InputConditioner conditioner;
    conditioner.prepare(96000.0, 6000);
    auto first = scaled(programme, 6.0);
    conditioner.process(first.left.data(), first.right.data(), first.size());
    conditioner.reset();
    auto second = programme;
    conditioner.process(second.left.data(), second.right.data(), second.size());
    // The expected output comes from a newly prepared conditioner, so reset must leave the same
    // state as a fresh start.
    EXPECT_TRUE(identical(second, condition(96000.0, programme)));
}
