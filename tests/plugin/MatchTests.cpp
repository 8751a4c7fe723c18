// Output metering and the loudness MATCH, driven through the processor as a host would.
#include "support/TestSignals.h"
#include "tests/plugin/ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <cmath>

using proctest::setParam;

namespace
{
constexpr double rate = 48000.0;

/** A processor whose chain is a clean +6 dB gain for quiet material: every BUS
    amount at 0, the drive at +6 dB far below the clipping knees, and SAMPLE PEAK
    so the limiter does not band-limit. */
struct CleanGainFixture : ::testing::Test
{
    MirelAudioProcessor p;
    testsignals::Signal noise = testsignals::pinkNoise(480000, 0.03, 11);
    int position = 0;

    void SetUp() override
    {
        for (auto* id : {"smile", "space", "compression", "punch", "focus", "clarity"})
            setParam(p, id, 0.0f);
        setParam(p, "loudness", 6.0f);
        setParam(p, "ceilingMode", 1.0f);
        p.prepareToPlay(rate, 192);
    }

    float sample(int ch, int i) const { return noise[(size_t)((i + ch * 4099) % (int)noise.size())]; }

    /** Plays seconds of noise (or silence) in host blocks of blockSize. */
    void play(double seconds, bool silent = false, int blockSize = 192)
    {
        const int frames = (int)std::lround(seconds * rate);
        proctest::render(p, frames, blockSize,
                         [&](int ch, int i) { return silent ? 0.0f : sample(ch, position + i); });
        position += frames;
    }
};
} // namespace

TEST(MatchHops, MeteringWalkFollowsTheHopGridAcrossBlocks)
{
    MirelAudioProcessor p;
    p.prepareToPlay(rate, 512);
    ASSERT_EQ(p.getMatchHopCountdown(), 192);
    proctest::render(p, 512, 512, [](int, int) { return 0.0f; });
    EXPECT_EQ(p.getLastMeteringChunks(), (std::vector<int>{192, 192, 128}));
    EXPECT_EQ(p.getMatchHopCountdown(), 64);
    proctest::render(p, 512, 512, [](int, int) { return 0.0f; });
    EXPECT_EQ(p.getLastMeteringChunks(), (std::vector<int>{64, 192, 192, 64}));
    EXPECT_EQ(p.getMatchHopCountdown(), 128);
}

TEST_F(CleanGainFixture, OffByDefaultAndTheChainIsACleanGain)
{
    play(4.0);
    EXPECT_EQ(p.matchState.load(), 0);
    EXPECT_FALSE(p.isMatchGainEngaged());
    const float in = p.getInputMeter().shortTermLufs;
    const float out = p.getOutputMeter().shortTermLufs;
    EXPECT_GT(in, -69.0f);
    EXPECT_NEAR(out - in, 6.02f, 0.05f);
}

TEST_F(CleanGainFixture, TrimGlidesTowardsTheDifferenceWithATwoSecondFollower)
{
    play(4.0);
    p.postMatchSwitch(true);
    EXPECT_EQ(p.matchState.load(), 2);

    play(2.0);
    const float target = p.getInputMeter().shortTermLufs - p.getOutputPreMatchMeter().shortTermLufs;
    EXPECT_NEAR(target, -6.02f, 0.05f);
    EXPECT_EQ(p.matchState.load(), 1);
    EXPECT_NEAR(p.matchTrimDb.load() / target, 1.0 - std::exp(-1.0), 0.02);

    play(4.0);
    EXPECT_NEAR(p.matchTrimDb.load() / target, 1.0 - std::exp(-3.0), 0.02);

    // Fully settled, the published output loudness is that of the matched output,
    // while the pre-match meter keeps measuring the unmatched master.
    play(20.0);
    EXPECT_NEAR(p.matchTrimDb.load(), target, 0.05f);
    EXPECT_NEAR(p.published.outputShortTermLufs.load(), p.published.inputShortTermLufs.load(), 0.1f);
    EXPECT_NEAR(p.getOutputPreMatchMeter().shortTermLufs - p.getInputMeter().shortTermLufs, 6.02f, 0.1f);
}

TEST_F(CleanGainFixture, SwitchingOffRampsBackToUnityThenDisengages)
{
    play(4.0);
    p.postMatchSwitch(true);
    play(12.0);
    ASSERT_LT(p.matchTrimDb.load(), -5.0f);

    p.postMatchSwitch(false);
    EXPECT_FALSE(p.matchActive.load());
    play(0.025, false, 1200);
    EXPECT_EQ(p.matchTrimDb.load(), 0.0f);
    EXPECT_EQ(p.matchState.load(), 0);
    EXPECT_TRUE(p.isMatchGainEngaged());
    EXPECT_TRUE(p.getMatchSmoother().isSmoothing());
    play(0.025, false, 1200);
    EXPECT_EQ(p.getMatchSmoother().getCurrentValue(), 1.0f);
    EXPECT_FALSE(p.isMatchGainEngaged());
}

TEST_F(CleanGainFixture, WaitsInSilenceAndResyncsAtOnceAfterFiveSeconds)
{
    p.postMatchSwitch(true);
    play(5.5, true);
    EXPECT_EQ(p.matchState.load(), 2);
    EXPECT_EQ(p.matchTrimDb.load(), 0.0f);
    EXPECT_EQ(p.getMatchSmoother().getCurrentValue(), 1.0f);

    // The first hop at which both loudnesses exceed -69 LUFS takes the target at once.
    for (int block = 0; block < 2000; ++block)
    {
        play(192.0 / rate);
        if (p.matchState.load() == 1)
        {
            const float expected = juce::jlimit(
                -60.0f, 12.0f, p.getInputMeter().shortTermLufs - p.getOutputPreMatchMeter().shortTermLufs);
            EXPECT_FLOAT_EQ(p.matchTrimDb.load(), expected);
            EXPECT_LT(expected, -5.0f);
            return;
        }
    }
    FAIL() << "MATCH never started tracking";
}

TEST(Match, TargetIsLimitedToPlus12)
{
    // A very hot input limited to a -2 dB ceiling comes out far more than 12 dB quieter.
    MirelAudioProcessor p;
    setParam(p, "ceiling", -2.0f);
    setParam(p, "loudness", -6.0f);
    p.prepareToPlay(rate, 480);
    p.postMatchSwitch(true);
    const auto noise = testsignals::pinkNoise(96000, 10.0, 5);
    proctest::render(p, (int)rate * 30, 480,
                     [&](int ch, int i) { return noise[(size_t)((i + ch * 313) % 96000)]; });
    EXPECT_GT(p.getInputMeter().shortTermLufs - p.getOutputPreMatchMeter().shortTermLufs, 12.0f);
    // The follower glides towards the limited target and never past it.
    EXPECT_NEAR(p.matchTrimDb.load(), 12.0f, 0.01f);
    EXPECT_LE(p.matchTrimDb.load(), 12.0f);
}

TEST(Match, LaterRequestWinsAndEachIsTakenOnce)
{
    MirelAudioProcessor p;
    p.prepareToPlay(rate, 256);
    p.postMatchSwitch(true);
    p.postMatchSwitch(false);
    proctest::render(p, 256, 256, [](int, int) { return 0.0f; });
    EXPECT_FALSE(p.matchActive.load());
    EXPECT_EQ(p.matchState.load(), 0);
    EXPECT_EQ(p.matchRequest.load(), 0);
}

TEST(Match, ResetKeepsAnActiveTrimAndWaits)
{
    MirelAudioProcessor p;
    p.prepareToPlay(rate, 256);
    p.postMatchSwitch(true);
    proctest::render(p, 256, 256, [](int, int) { return 0.0f; });
    p.matchTrimDb.store(-4.0f);
    p.reset();
    EXPECT_EQ(p.matchState.load(), 2);
    EXPECT_FLOAT_EQ(p.matchTrimDb.load(), -4.0f);
    EXPECT_NEAR(p.getMatchSmoother().getCurrentValue(), std::pow(10.0f, -0.2f), 1.0e-6f);
    EXPECT_TRUE(p.isMatchGainEngaged());

    p.postMatchSwitch(false);
    proctest::render(p, 256, 256, [](int, int) { return 0.0f; });
    p.reset();
    EXPECT_EQ(p.matchTrimDb.load(), 0.0f);
    EXPECT_EQ(p.matchState.load(), 0);
    EXPECT_FALSE(p.isMatchGainEngaged());
}

TEST(Statistics, ResetRequestIsTakenOnceAtTheNextBlock)
{
    // Limited to 0 dBFS sample peaks, the loud noise leaves overs above 0 dBTP between samples.
    MirelAudioProcessor p;
    setParam(p, "ceilingMode", 1.0f);
    setParam(p, "ceiling", 0.0f);
    setParam(p, "loudness", 12.0f);
    p.prepareToPlay(rate, 480);
    const auto noise = testsignals::pinkNoise(48000, 0.3, 3);
    const auto signal = [&](int ch, int i) { return noise[(size_t)((i + ch * 101) % 48000)]; };
    proctest::render(p, 4 * 48000, 480, signal);
    // Silence flushes the delayed programme out, so the block after the request adds no over.
    proctest::render(p, 4800, 480, [](int, int) { return 0.0f; });
    ASSERT_GT(p.published.outputIntegratedLufs.load(), -69.0f);
    ASSERT_GT(p.published.truePeakMaxDb.load(), 0.0f);
    ASSERT_GT(p.published.oversCount.load(), 0);
    ASSERT_GT(p.published.shortTermMaxLufs.load(), -69.0f);

    p.resetStatsRequest.store(true);
    EXPECT_GT(p.published.truePeakMaxDb.load(), 0.0f); // nothing happens without a block
    proctest::render(p, 480, 480, [](int, int) { return 0.0f; });
    EXPECT_FALSE(p.resetStatsRequest.load());
    EXPECT_EQ(p.published.oversCount.load(), 0);
    EXPECT_LT(p.published.truePeakMaxDb.load(), -6.0f); // only the fading tail since the reset
    EXPECT_EQ(p.published.outputIntegratedLufs.load(), -70.0f);
    EXPECT_EQ(p.published.shortTermMaxLufs.load(), -70.0f);
}
