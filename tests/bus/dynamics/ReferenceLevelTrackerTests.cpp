/*
 * Feeds constant powers to ReferenceLevelTracker, one update per sample, and checks its reference
 * and confidence against calculated values. The helpers turn blocks or seconds into update calls.
 * Each tracker is prepared before its first update, and the later tests first play a steady
 * programme for longer than the learning window, so that they observe following or freezing
 * instead of learning.
 */
#include "dsp/bus/ReferenceLevelTracker.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
/** Feeds a constant power for the given number of 16-sample blocks. */
void feedBlocks(ReferenceLevelTracker& tracker, float power, int blocks)
{
    for (int i = 0; i < 16 * blocks; ++i)
        tracker.update(power);
}

void feedSeconds(ReferenceLevelTracker& tracker, float power, double seconds, double rate)
{
    // Rounds to whole blocks, so 2 s at 44.1 kHz (5512.5 blocks) becomes 5513.
    feedBlocks(tracker, power, (int)std::lround(seconds * rate / 16.0));
}

/** Remaining fraction of a step after t seconds through the 400 ms slow power and a tau-second follower. */
double remainingAfter(double t, double tau)
{
    const double slow = 0.4;
    // Step response of two one-pole smoothers in series: 1 at t = 0, falling towards 0. For t = 3
    // and tau = 3 it gives about 0.424, more than the 0.368 of a single pole. tau must differ from
    // 0.4, or the division is by zero.
    return (tau * std::exp(-t / tau) - slow * std::exp(-t / slow)) / (tau - slow);
}
} // namespace

TEST(ReferenceLevelTracker, LearnsTheMeanOfTheFirstSecondAndAHalfAndFadesInOverFourTenths)
{
    struct Case
    {
        double rate;
        int learningBlocks, fadeInBlocks;
    };
    // Block counts are 1.5 s and 0.4 s in 16-sample blocks, rounded up: at 44.1 kHz, 4134.375
    // becomes 4135 and 1102.5 becomes 1103.
    const Case cases[] = {{44100.0, 4135, 1103}, {48000.0, 4500, 1200}, {96000.0, 9000, 2400}};
    for (const auto& c : cases)
    {
        ReferenceLevelTracker tracker;
        tracker.prepare(c.rate);
        EXPECT_EQ(tracker.confidence(), 0.0f);

        feedBlocks(tracker, 0.01f, 1);
        EXPECT_FLOAT_EQ(tracker.confidence(), 1.0f / (float)c.fadeInBlocks) << c.rate;
        // With the first block this stops one short of the full fade-in, so the next single block
        // must bring confidence to exactly 1.
        feedBlocks(tracker, 0.01f, c.fadeInBlocks - 2);
        EXPECT_LT(tracker.confidence(), 1.0f) << c.rate;
        feedBlocks(tracker, 0.01f, 1);
        EXPECT_EQ(tracker.confidence(), 1.0f) << c.rate;

        // The rest of the learning window at three times the power: the reference is the window's mean.
        const int quietBlocks = c.fadeInBlocks;
        feedBlocks(tracker, 0.03f, c.learningBlocks - quietBlocks);
        // At 48 kHz this is (0.01 * 1200 + 0.03 * 3300) / 4500, about 0.0247.
        const double mean = (0.01 * quietBlocks + 0.03 * (c.learningBlocks - quietBlocks)) / c.learningBlocks;
        EXPECT_NEAR(tracker.reference(), mean, mean * 1e-4) << c.rate;
    }
}

TEST(ReferenceLevelTracker, FollowsUpInThreeSecondsAndDownInTwelve)
{
    struct Case
    {
        float newPower;
        double seconds, tau;
    };
    const Case cases[] = {{0.04f, 3.0, 3.0}, {0.0025f, 12.0, 12.0}, {0.0025f, 4.0, 12.0}};
    const double rate = 48000.0;
    for (const auto& c : cases)
    {
        ReferenceLevelTracker tracker;
        tracker.prepare(rate);
        feedSeconds(tracker, 0.01f, 2.0, rate);
        const double before = tracker.reference();
        ASSERT_NEAR(before, 0.01, 1e-5);
        feedSeconds(tracker, c.newPower, c.seconds, rate);
        // The fraction runs from 1 at the old level to 0 at the new one, whether the step goes up
        // or down, because both differences change sign together.
        const double remaining = (tracker.reference() - c.newPower) / (before - c.newPower);
        EXPECT_NEAR(remaining, remainingAfter(c.seconds, c.tau), 0.01)
            << c.newPower << " after " << c.seconds;
    }
}

TEST(ReferenceLevelTracker, FreezesUnderTheProgrammeAndIgnoresSilence)
{
    const double rate = 44100.0;
    for (float quiet : {1.0e-5f, 0.0f})
    {
        ReferenceLevelTracker tracker;
        tracker.prepare(rate);
        feedSeconds(tracker, 0.01f, 2.0, rate);
        feedSeconds(tracker, quiet, 5.0, rate);
        // The first 5 s of quiet may still pull the reference down a little, hence the looser
        // bound. After that it must not move at all.
        const float held = tracker.reference();
        EXPECT_GT(held, 0.008f) << quiet;
        feedSeconds(tracker, quiet, 10.0, rate);
        EXPECT_EQ(tracker.reference(), held) << quiet;
    }

    // Learning does not start on silence or a programme under the floor of 1e-7.
    ReferenceLevelTracker tracker;
    tracker.prepare(rate);
    feedSeconds(tracker, 0.0f, 1.0, rate);
    feedSeconds(tracker, 5.0e-8f, 5.0, rate);
    EXPECT_EQ(tracker.confidence(), 0.0f);
    EXPECT_EQ(tracker.reference(), 0.0f);
    feedBlocks(tracker, 0.01f, 1);
    EXPECT_GT(tracker.confidence(), 0.0f);
}
