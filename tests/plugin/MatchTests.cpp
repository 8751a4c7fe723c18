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

TEST_F(CleanGainFixture, OffByDefaultAndTheChainIsACleanGain)
{
    play(4.0);
    EXPECT_EQ(p.getLoudnessMatch().getState(), LoudnessMatch::State::off);
    const float in = p.published.inputShortTermLufs.load();
    const float out = p.published.outputShortTermLufs.load();
    EXPECT_GT(in, -69.0f);
    EXPECT_NEAR(out - in, 6.02f, 0.05f);
}

TEST_F(CleanGainFixture, TrimGlidesTowardsTheDifferenceWithATwoSecondFollower)
{
    // The processor hands MATCH the input's and the unmatched master's readings: the trim
    // follows -6.02 dB, and fully settled the published output matches the input.
    play(4.0);
    p.postMatchSwitch(true);
    EXPECT_EQ(p.getLoudnessMatch().getState(), LoudnessMatch::State::waiting);

    const float target = -6.02f;
    play(2.0);
    EXPECT_EQ(p.getLoudnessMatch().getState(), LoudnessMatch::State::tracking);
    EXPECT_NEAR(p.getLoudnessMatch().getTrimDb() / target, 1.0 - std::exp(-1.0), 0.02);

    play(24.0);
    EXPECT_NEAR(p.getLoudnessMatch().getTrimDb(), target, 0.05f);
    EXPECT_NEAR(p.published.outputShortTermLufs.load(), p.published.inputShortTermLufs.load(), 0.1f);
}

TEST_F(CleanGainFixture, SwitchedOffTheOutputIsExactlyThatOfAProcessorThatNeverMatched)
{
    // Switched off, the gain glides back to unity over 50 ms and then leaves the master alone:
    // from there on the output is the same, sample for sample, as without MATCH.
    MirelAudioProcessor never;
    for (auto* id : {"smile", "space", "compression", "punch", "focus", "clarity"})
        setParam(never, id, 0.0f);
    setParam(never, "loudness", 6.0f);
    setParam(never, "ceilingMode", 1.0f);
    never.prepareToPlay(rate, 192);
    const auto signal = [&](int ch, int i) { return sample(ch, i); };

    proctest::render(never, 4 * 48000, 1200, signal);
    play(4.0, false, 1200);
    p.postMatchSwitch(true);
    proctest::render(never, 12 * 48000, 1200, [&](int ch, int i) { return sample(ch, i + 4 * 48000); });
    play(12.0, false, 1200);
    ASSERT_LT(p.getLoudnessMatch().getTrimDb(), -5.0f);

    p.postMatchSwitch(false);
    EXPECT_FALSE(p.getLoudnessMatch().isOn());
    const auto trace = [&](MirelAudioProcessor& q, int from)
    { return proctest::render(q, 4800, 1200, [&, from](int ch, int i) { return sample(ch, i + from); }); };
    const auto matched = trace(p, position);
    const auto plain = trace(never, position);
    EXPECT_EQ(p.getLoudnessMatch().getTrimDb(), 0.0f);
    EXPECT_EQ(p.getLoudnessMatch().getState(), LoudnessMatch::State::off);
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_LT(std::abs(matched.getSample(ch, 0)), 0.6f * std::abs(plain.getSample(ch, 0)) + 1.0e-6f);
        for (int i = 2400; i < 4800; ++i)
            ASSERT_EQ(matched.getSample(ch, i), plain.getSample(ch, i)) << ch << " " << i;
    }
}

TEST_F(CleanGainFixture, WaitsInSilenceAndResyncsAtOnceAfterFiveSeconds)
{
    p.postMatchSwitch(true);
    play(5.5, true);
    EXPECT_EQ(p.getLoudnessMatch().getState(), LoudnessMatch::State::waiting);
    EXPECT_EQ(p.getLoudnessMatch().getTrimDb(), 0.0f);

    // The first hop at which both loudnesses exceed -69 LUFS takes the target at once.
    for (int block = 0; block < 2000; ++block)
    {
        play(192.0 / rate);
        if (p.getLoudnessMatch().getState() == LoudnessMatch::State::tracking)
        {
            EXPECT_NEAR(p.getLoudnessMatch().getTrimDb(), -6.02f, 0.1f);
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
    // The follower glides towards the limited target and never past it; matched, the
    // master stays quieter than the input.
    EXPECT_NEAR(p.getLoudnessMatch().getTrimDb(), 12.0f, 0.01f);
    EXPECT_LE(p.getLoudnessMatch().getTrimDb(), 12.0f);
    EXPECT_LT(p.published.outputShortTermLufs.load(), p.published.inputShortTermLufs.load() - 1.0f);
}

TEST(Match, LaterRequestWinsAndEachIsTakenOnce)
{
    MirelAudioProcessor p;
    p.prepareToPlay(rate, 256);
    p.postMatchSwitch(true);
    p.postMatchSwitch(false);
    proctest::render(p, 256, 256, [](int, int) { return 0.0f; });
    EXPECT_FALSE(p.getLoudnessMatch().isOn());
    EXPECT_EQ(p.getLoudnessMatch().getState(), LoudnessMatch::State::off);
}

TEST_F(CleanGainFixture, ResetKeepsAnActiveTrimAndAppliesItAtOnce)
{
    // Two processors on the same programme, one matched to about -6 dB; after a reset the
    // matched one comes out at its trim from the first sample on, and waits for readings.
    MirelAudioProcessor plain;
    for (auto* id : {"smile", "space", "compression", "punch", "focus", "clarity"})
        setParam(plain, id, 0.0f);
    setParam(plain, "loudness", 6.0f);
    setParam(plain, "ceilingMode", 1.0f);
    plain.prepareToPlay(rate, 192);

    p.postMatchSwitch(true);
    play(30.0);
    const float trim = p.getLoudnessMatch().getTrimDb();
    ASSERT_NEAR(trim, -6.02f, 0.1f);

    p.reset();
    plain.reset();
    EXPECT_EQ(p.getLoudnessMatch().getState(), LoudnessMatch::State::waiting);
    EXPECT_EQ(p.getLoudnessMatch().getTrimDb(), trim);
    const auto signal = [&](int ch, int i) { return sample(ch, i); };
    const auto matched = proctest::render(p, 9600, 192, signal);
    const auto reference = proctest::render(plain, 9600, 192, signal);
    const float gain = std::pow(10.0f, trim / 20.0f);
    int compared = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 9600; ++i)
            if (std::abs(reference.getSample(ch, i)) > 1.0e-3f)
            {
                ASSERT_NEAR(matched.getSample(ch, i) / reference.getSample(ch, i), gain, 1.0e-3f * gain) << i;
                ++compared;
            }
    EXPECT_GT(compared, 10000);

    // Switched off, a reset drops the trim at once: the output is the plain one again.
    p.postMatchSwitch(false);
    play(0.01);
    p.reset();
    plain.reset();
    EXPECT_EQ(p.getLoudnessMatch().getTrimDb(), 0.0f);
    EXPECT_EQ(p.getLoudnessMatch().getState(), LoudnessMatch::State::off);
    const auto after = proctest::render(p, 4800, 192, signal);
    const auto plainAfter = proctest::render(plain, 4800, 192, signal);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4800; ++i)
            ASSERT_EQ(after.getSample(ch, i), plainAfter.getSample(ch, i)) << i;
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
