// MATCH on its own: a master played against its input through real loudness meters, and a
// constant signal whose output is the MATCH gain itself, sample by sample.
#include "metering/LUFSMeter.h"
#include "plugin/LoudnessMatch.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace
{
constexpr double rate = 48000.0;
using State = LoudnessMatch::State;

float dbToGain(double db)
{
    return (float)std::pow(10.0, db / 20.0);
}

/** An input programme (pink noise) and a master that is the same programme offset by a
    gain, both measured as the processor measures them: the input, the master before the
    trim and the matched output, each by its own meter. */
struct MatchBench : ::testing::Test
{
    LoudnessMatch match;
    LUFSMeter inputMeter, preMatchMeter, outputMeter;
    testsignals::Signal noise = testsignals::pinkNoise(96000, 0.05, 21);
    int position = 0;
    std::vector<int> chunks;

    void SetUp() override
    {
        match.prepare(rate);
        for (auto* meter : {&inputMeter, &preMatchMeter, &outputMeter})
            meter->prepare(rate);
    }

    /** MATCH off and the meters cleared, the programme from its start. */
    void restart()
    {
        match.requestSwitch(false);
        SetUp();
        position = 0;
    }

    float programme(int ch, int i) const { return noise[(size_t)((i + ch * 7919) % (int)noise.size())]; }

    /** Plays seconds of the programme (silence when masterGainDb is not finite) in blocks. */
    void play(double seconds, double masterGainDb, int blockSize = 480)
    {
        const bool silent = !std::isfinite(masterGainDb);
        const float gain = silent ? 0.0f : dbToGain(masterGainDb);
        std::vector<float> in[2], out[2];
        for (auto* v : {&in[0], &in[1], &out[0], &out[1]})
            v->resize((size_t)blockSize);
        const int frames = (int)std::lround(seconds * rate);
        for (int done = 0; done < frames; done += blockSize)
        {
            const int n = std::min(blockSize, frames - done);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                {
                    in[ch][(size_t)i] = silent ? 0.0f : programme(ch, position + i);
                    out[ch][(size_t)i] = gain * in[ch][(size_t)i];
                }
            chunks.clear();
            match.process(
                out[0].data(), out[1].data(), n,
                [&](int start, int len, const float* preL, const float* preR)
                {
                    chunks.push_back(len);
                    inputMeter.processStereo(in[0].data() + start, in[1].data() + start, len);
                    preMatchMeter.processStereo(preL, preR, len);
                    outputMeter.processStereo(out[0].data() + start, out[1].data() + start, len);
                    return LoudnessMatch::Readings{inputMeter.shortTermLufs, preMatchMeter.shortTermLufs};
                });
            position += n;
        }
    }
};

/** A constant signal of 1 on both channels: what comes out is the MATCH gain. The
    readings are chosen by the test (inputLufs - preMatchOutputLufs is the target). */
struct GainTrace
{
    LoudnessMatch& match;
    LoudnessMatch::Readings readings{-20.0f, -14.0f};
    bool measured = false;

    /** The gains of n frames, in blocks of blockSize. */
    std::vector<float> run(int n, int blockSize = 512)
    {
        std::vector<float> gains;
        std::vector<float> left((size_t)blockSize), right((size_t)blockSize);
        for (int done = 0; done < n; done += blockSize)
        {
            const int len = std::min(blockSize, n - done);
            std::fill(left.begin(), left.end(), 1.0f);
            std::fill(right.begin(), right.end(), 1.0f);
            match.process(left.data(), right.data(), len,
                          [&](int, int, const float* preL, const float*)
                          {
                              measured = measured || preL[0] != 1.0f; // the master before the trim
                              return readings;
                          });
            for (int i = 0; i < len; ++i)
            {
                EXPECT_EQ(left[(size_t)i], right[(size_t)i]);
                gains.push_back(left[(size_t)i]);
            }
        }
        EXPECT_FALSE(measured) << "the meters were handed the trimmed output as the one before the trim";
        return gains;
    }
};

double largestStep(const std::vector<float>& g)
{
    double step = 0.0;
    for (size_t i = 1; i < g.size(); ++i)
        step = std::max(step, (double)std::fabs(g[i] - g[i - 1]));
    return step;
}
} // namespace

//==============================================================================
TEST_F(MatchBench, QuietAndLoudMastersReachTheInputsLoudness)
{
    // The trim follows with a 2-second time constant: 1 - e^-1 of the way after 2 s of
    // readings, within 0.1 LU of the input after 30 s; limited to +12 dB.
    struct Case
    {
        double masterGainDb;
        double expectedTrimDb;
    };
    for (const Case c : {Case{-10.0, 10.0}, Case{8.0, -8.0}, Case{-18.0, 12.0}})
    {
        SCOPED_TRACE(c.masterGainDb);
        restart();
        play(3.0, c.masterGainDb); // meters settled on the programme, MATCH off
        EXPECT_EQ(match.getState(), State::off);
        EXPECT_NEAR(outputMeter.shortTermLufs - inputMeter.shortTermLufs, c.masterGainDb, 0.05);

        match.requestSwitch(true);
        EXPECT_TRUE(match.isOn());
        EXPECT_EQ(match.getState(), State::waiting);
        play(2.0, c.masterGainDb);
        EXPECT_EQ(match.getState(), State::tracking);
        const double target = std::min(-c.masterGainDb, 12.0);
        EXPECT_NEAR(match.getTrimDb() / target, 1.0 - std::exp(-1.0), 0.02);

        play(30.0, c.masterGainDb);
        EXPECT_NEAR(match.getTrimDb(), c.expectedTrimDb, 0.05);
        EXPECT_LE(match.getTrimDb(), LoudnessMatch::maximumTrimDb);
        EXPECT_NEAR(outputMeter.shortTermLufs - inputMeter.shortTermLufs, c.masterGainDb + c.expectedTrimDb,
                    0.1);
        // The meter before the trim keeps measuring the unmatched master.
        EXPECT_NEAR(preMatchMeter.shortTermLufs - inputMeter.shortTermLufs, c.masterGainDb, 0.05);
    }
}

TEST_F(MatchBench, ChunksFollowTheHopGridAcrossBlocks)
{
    // 4 ms hops (192 frames at 48 kHz) whatever the blocks; the grid runs on across them.
    play(512.0 / rate, 0.0, 512);
    EXPECT_EQ(chunks, (std::vector<int>{192, 192, 128}));
    play(512.0 / rate, 0.0, 512);
    EXPECT_EQ(chunks, (std::vector<int>{64, 192, 192, 64}));
    play(100.0 / rate, 0.0, 100);
    EXPECT_EQ(chunks, (std::vector<int>{100}));

    // reset starts the grid again.
    match.reset();
    play(300.0 / rate, 0.0, 300);
    EXPECT_EQ(chunks, (std::vector<int>{192, 108}));

    struct Rate
    {
        double rate;
        int hop;
    };
    for (const Rate r : {Rate{44100.0, 176}, Rate{96000.0, 384}, Rate{2000.0, 16}})
    {
        LoudnessMatch m;
        m.prepare(r.rate);
        std::vector<int> seen;
        std::vector<float> l(1000, 0.0f), rr(1000, 0.0f);
        m.process(l.data(), rr.data(), 1000,
                  [&](int, int len, const float*, const float*)
                  {
                      seen.push_back(len);
                      return LoudnessMatch::Readings{-70.0f, -70.0f};
                  });
        EXPECT_EQ(seen.front(), r.hop) << r.rate;
    }
}

TEST_F(MatchBench, OffLeavesTheSignalUntouchedAndSwitchingOffReturnsToIt)
{
    GainTrace trace{match};
    for (const float g : trace.run(4800))
        ASSERT_EQ(g, 1.0f);

    match.requestSwitch(true);
    const auto on = trace.run(48000 * 3);
    const float trimmed = on.back();
    EXPECT_LT(trimmed, dbToGain(-2.0)); // heading for -6 dB

    // Off: the trim reads 0 dB at once; the gain glides back to unity over 50 ms in a
    // straight line, then leaves the signal exactly as it is.
    match.requestSwitch(false);
    EXPECT_FALSE(match.isOn());
    EXPECT_EQ(match.getState(), State::off);
    const auto off = trace.run(4800, 100);
    EXPECT_EQ(match.getTrimDb(), 0.0f);
    EXPECT_NEAR(off[1199], 0.5f * (trimmed + 1.0f), 1.0e-3f);
    EXPECT_LT(off[2398], 1.0f);
    for (size_t i = 2399; i < off.size(); ++i)
        ASSERT_EQ(off[i], 1.0f) << i;
    EXPECT_LT(largestStep(off), 1.5 * (1.0 - trimmed) / 2400.0);
}

TEST_F(MatchBench, TheGlideHasNoStepsAndNoOvershoot)
{
    // Following a target 6 dB down, the gain falls smoothly and monotonically towards it.
    // The trim moves by hops (the first and largest one's change would be a click of
    // 1.4e-3 at every hop unsmoothed); the gain glides, no faster per sample than that
    // change spread over its hop.
    GainTrace trace{match};
    match.requestSwitch(true);
    const auto g = trace.run(48000 * 12, 333);
    const float target = dbToGain(-6.0);
    for (size_t i = 1; i < g.size(); ++i)
    {
        ASSERT_LE(g[i], g[i - 1]) << i;
        ASSERT_GE(g[i], target) << i;
    }
    EXPECT_NEAR(20.0 * std::log10(g.back()), -6.0 * (1.0 - std::exp(-6.0)), 0.05);
    const double firstHopChange = 1.0 - dbToGain(-6.0 * (1.0 - std::exp(-192.0 / (2.0 * rate))));
    EXPECT_LT(largestStep(g), 1.05 * firstHopChange / 192.0);
    EXPECT_EQ(match.getState(), State::tracking);
}

TEST_F(MatchBench, RequestsAreTakenByTheNextBlockAndTheLastOneWins)
{
    GainTrace trace{match};
    struct Case
    {
        const char* name;
        std::function<void(LoudnessMatch&)> post;
        bool on;
        float trimDb;
        float firstGain; // of the block that takes the request
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"on then off", [](LoudnessMatch& m) { m.requestSwitch(true), m.requestSwitch(false); }, false, 0.0f,
         1.0f},
        {"off then on", [](LoudnessMatch& m) { m.requestSwitch(false), m.requestSwitch(true); }, true, 0.0f,
         1.0f},
        {"restore on", [](LoudnessMatch& m) { m.requestRestore(true, -4.0f); }, true, -4.0f, dbToGain(-4.0)},
        // Restored off, the trim is kept for the next save but not applied.
        {"restore off", [](LoudnessMatch& m) { m.requestRestore(false, -4.0f); }, false, -4.0f, 1.0f},
        {"switch, then restore",
         [](LoudnessMatch& m) { m.requestSwitch(true), m.requestRestore(true, 3.0f); }, true, 3.0f,
         dbToGain(3.0)},
        {"restore, then switch",
         [](LoudnessMatch& m) { m.requestRestore(true, 3.0f), m.requestSwitch(true); }, true, 0.0f, 1.0f},
        {"restore below the range", [](LoudnessMatch& m) { m.requestRestore(true, -75.0f); }, true, -60.0f,
         dbToGain(-60.0)},
        {"restore above the range", [](LoudnessMatch& m) { m.requestRestore(true, 30.0f); }, true, 12.0f,
         dbToGain(12.0)},
        {"restore not a number", [nan](LoudnessMatch& m) { m.requestRestore(true, nan); }, true, 0.0f, 1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        match.requestSwitch(false);
        match.prepare(rate);
        trace.readings = {-70.0f, -70.0f}; // no reading: the trim stays where the request put it
        c.post(match);
        const auto g = trace.run(512);
        EXPECT_EQ(match.isOn(), c.on);
        EXPECT_EQ(match.getState(), c.on ? State::waiting : State::off);
        EXPECT_FLOAT_EQ(match.getTrimDb(), c.trimDb);
        EXPECT_FLOAT_EQ(g.front(), c.firstGain); // a restored trim applies at once
        EXPECT_FLOAT_EQ(g.back(), c.firstGain);
    }
}

TEST_F(MatchBench, PreparationAndResetKeepATrimThatIsOn)
{
    GainTrace trace{match};
    // A restore taken by the preparation: on, waiting, the trim at once.
    match.requestRestore(true, -75.0f);
    EXPECT_FALSE(match.isOn()); // until taken, the values from before
    match.prepare(rate);
    EXPECT_TRUE(match.isOn());
    EXPECT_EQ(match.getState(), State::waiting);
    EXPECT_FLOAT_EQ(match.getTrimDb(), -60.0f);

    match.requestRestore(true, -4.0f);
    trace.readings = {-70.0f, -70.0f};
    trace.run(512);
    match.reset();
    EXPECT_EQ(match.getState(), State::waiting);
    EXPECT_FLOAT_EQ(match.getTrimDb(), -4.0f);
    EXPECT_FLOAT_EQ(trace.run(1).front(), dbToGain(-4.0));

    // Preparing again keeps it too; switched off, a reset drops the trim at once.
    match.prepare(96000.0);
    EXPECT_FLOAT_EQ(trace.run(1).front(), dbToGain(-4.0));
    match.requestSwitch(false);
    trace.run(512);
    match.reset();
    EXPECT_EQ(match.getState(), State::off);
    EXPECT_EQ(match.getTrimDb(), 0.0f);
    EXPECT_EQ(trace.run(1).front(), 1.0f);
}

TEST_F(MatchBench, AfterFiveSecondsOfSilenceTheFirstReadingIsTakenAtOnce)
{
    struct Case
    {
        double silenceSeconds;
        bool resyncs;
    };
    for (const Case c : {Case{5.5, true}, Case{3.0, false}})
    {
        SCOPED_TRACE(c.silenceSeconds);
        restart();
        match.requestSwitch(true);
        play(c.silenceSeconds, -std::numeric_limits<double>::infinity());
        EXPECT_EQ(match.getState(), State::waiting);
        EXPECT_EQ(match.getTrimDb(), 0.0f);

        // The first hop at which both loudnesses are above -69 LUFS.
        int hops = 0;
        while (match.getState() != State::tracking && hops++ < 2000)
            play(192.0 / rate, -6.0, 192);
        ASSERT_EQ(match.getState(), State::tracking);
        const float target = inputMeter.shortTermLufs - preMatchMeter.shortTermLufs;
        EXPECT_NEAR(target, 6.0f, 0.05f);
        if (c.resyncs)
            EXPECT_FLOAT_EQ(match.getTrimDb(), target);
        else
            EXPECT_NEAR(match.getTrimDb(), target * (1.0 - std::exp(-192.0 / (2.0 * rate))), 1.0e-4);
    }
}
