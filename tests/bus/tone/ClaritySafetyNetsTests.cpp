#include "ToneTestHelpers.h"

#include "dsp/bus/ClaritySafetyNets.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tonetest;

namespace
{
constexpr double fs = 48000.0;
constexpr int block = 64;

struct Tone
{
    double frequency, amplitude;
    int start = 0; // first sample of the tone
};

Signal tones(const std::vector<Tone>& list, int numSamples)
{
    Signal out = silence(numSamples);
    for (const auto& t : list)
    {
        const Signal s = testsignals::sine(t.frequency, fs, numSamples - t.start, t.amplitude);
        for (size_t i = 0; i < s.size(); ++i)
            out[(size_t)t.start + i] += s[i];
    }
    return out;
}

/** Steady-state power of a sum of tones after a fourth-order Butterworth band (high-pass, low-pass). */
double bandPower(const std::vector<Tone>& list, double highPass, double lowPass)
{
    double p = 0.0;
    for (const auto& t : list)
        p += 0.5 * t.amplitude * t.amplitude * butterworth4PowerHighPass(t.frequency, highPass, fs) *
             butterworth4PowerLowPass(t.frequency, lowPass, fs);
    return p;
}

double ratioDb(double a, double b)
{
    return 10.0 * std::log10(a / b);
}

struct NetsRun
{
    Stereo output;
    std::vector<float> blockDb; // the deepest-cut reading of every block
};

/** Runs the nets over x in blocks of 64 samples; clarity(start) gives the control of each block. */
template <typename Clarity> NetsRun runNets(const Stereo& x, Clarity clarity)
{
    juce::ScopedNoDenormals noDenormals;
    ClaritySafetyNets nets;
    nets.setClarity(amountOf(clarity(0)));
    nets.prepare(fs, block);
    NetsRun run;
    run.output = runInBlocks(x, {block},
                             [&](float* l, float* r, int n, int start)
                             {
                                 nets.setClarity(amountOf(clarity(start)));
                                 nets.process(l, r, n);
                                 run.blockDb.push_back(nets.getReadings().deepestCutDb);
                             });
    return run;
}

NetsRun runNets(const Stereo& x, float clarity)
{
    return runNets(x, [clarity](int) { return clarity; });
}

float deepestDb(const NetsRun& run, int fromSample, int toSample)
{
    float deepest = 0.0f;
    for (int b = fromSample / block; b < toSample / block && b < (int)run.blockDb.size(); ++b)
        deepest = std::min(deepest, run.blockDb[(size_t)b]);
    return deepest;
}

/** First sample (block start) at which the reported cut reaches belowDb, or -1. */
int firstBlockBelow(const NetsRun& run, float belowDb, int fromSample = 0)
{
    for (int b = fromSample / block; b < (int)run.blockDb.size(); ++b)
        if (run.blockDb[(size_t)b] <= belowDb)
            return b * block;
    return -1;
}

// Programmes of the three faults, as tone pairs on both channels.
// Low-mid build-up: a 320 Hz tone against a 2 kHz tone.
std::vector<Tone> lowMidProgramme(double lmOverP14Db, double level = 0.1)
{
    const std::vector<Tone> unit{{320.0, 1.0}, {2000.0, 1.0}};
    const double base = ratioDb(bandPower(unit, 200, 500), bandPower(unit, 1000, 4000));
    return {{320.0, level * std::pow(10.0, (lmOverP14Db - base) / 20.0)}, {2000.0, level}};
}

// Harshness: a 3.5 kHz tone against a 1.8 kHz tone.
std::vector<Tone> harshProgramme(double p255OverP125Db, double level = 0.1)
{
    const auto ratioFor = [](double amp3500)
    {
        const std::vector<Tone> t{{1800.0, 1.0}, {3500.0, amp3500}};
        return ratioDb(bandPower(t, 2500, 5000), bandPower(t, 1000, 2500));
    };
    double lo = 0.01, hi = 100.0; // the ratio grows with the 3.5 kHz level
    for (int i = 0; i < 100; ++i)
    {
        const double midAmp = std::sqrt(lo * hi);
        (ratioFor(midAmp) < p255OverP125Db ? lo : hi) = midAmp;
    }
    return {{1800.0, level}, {3500.0, level * lo}};
}

// Sibilance: a 7 kHz tone against a 1.8 kHz tone. The harshness powers hold while the
// programme is sibilant, so they are given a lead-in without sibilance to settle on.
std::vector<Tone> sibilantProgramme(double sOverP13Db, double level = 0.1, int sibilanceStart = 0)
{
    const std::vector<Tone> unit{{1800.0, 1.0}, {7000.0, 1.0}};
    const double base = ratioDb(bandPower(unit, 5000, 10000), bandPower(unit, 1000, 3000));
    return {{1800.0, level}, {7000.0, level * std::pow(10.0, (sOverP13Db - base) / 20.0), sibilanceStart}};
}
} // namespace

//==============================================================================
// Each net's trigger and cap, measured at its correction band's centre, where the cut is
// exactly the net's cut in dB (and the only cut, so the reported block cut is the same).
struct TriggerCase
{
    const char* name;
    int net;         // 1 low-mid, 2 harshness, 3 sibilance
    double excessDb; // LM over P14, P255 over P125 or S over P13
    float clarity;
    double expectedCutDb;
};

class NetTrigger : public ::testing::TestWithParam<TriggerCase>
{
};

TEST_P(NetTrigger, CutAtCentreFrequency)
{
    const auto& p = GetParam();
    const auto programme = p.net == 1   ? lowMidProgramme(p.excessDb)
                           : p.net == 2 ? harshProgramme(p.excessDb)
                                        : sibilantProgramme(p.excessDb, 0.1, 24000);
    const double centre = p.net == 1 ? 320.0 : p.net == 2 ? 3500.0 : 7000.0;
    const int n = 2 * 48000;
    const Stereo x = mono(tones(programme, n));
    const NetsRun run = runNets(x, p.clarity);

    if (p.expectedCutDb == 0.0)
    {
        EXPECT_TRUE(bitIdentical(run.output.left, x.left));
        EXPECT_TRUE(bitIdentical(run.output.right, x.right));
        EXPECT_EQ(deepestDb(run, 0, n), 0.0f);
        return;
    }
    const int window = 24000;
    const double cutDb = -20.0 * std::log10(toneAmplitude(run.output.left, n - window, window, centre, fs) /
                                            toneAmplitude(x.left, n - window, window, centre, fs));
    EXPECT_NEAR(cutDb, p.expectedCutDb, 0.05);
    EXPECT_NEAR(-run.blockDb.back(), p.expectedCutDb, 0.05);
    EXPECT_NEAR(toneAmplitude(run.output.right, n - window, window, centre, fs),
                toneAmplitude(run.output.left, n - window, window, centre, fs), 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Nets, NetTrigger,
                         ::testing::Values(
                             // Net 1: 10 log10(LM / P14) - 5, capped at 3 k.
                             TriggerCase{"LowMidBelowMargin", 1, 4.0, 50.0f, 0.0},
                             TriggerCase{"LowMidJustBelowMargin", 1, 4.7, 100.0f, 0.0},
                             TriggerCase{"LowMidUncapped", 1, 6.5, 50.0f, 1.5},
                             TriggerCase{"LowMidCapped", 1, 10.0, 50.0f, 3.0},
                             TriggerCase{"LowMidCapFullAbove50", 1, 10.0, 100.0f, 3.0},
                             TriggerCase{"LowMidCapHalfStrength", 1, 10.0, 25.0f, 1.5},
                             // Net 2: 1.5 (10 log10(P255 / P125) + 2), capped at 3 k.
                             TriggerCase{"HarshBelowMargin", 2, -3.0, 50.0f, 0.0},
                             TriggerCase{"HarshUncapped", 2, -1.0, 50.0f, 1.5},
                             TriggerCase{"HarshCapped", 2, 3.0, 50.0f, 3.0},
                             TriggerCase{"HarshCapQuarter", 2, 3.0, 10.0f, 0.6},
                             // Net 3: 10 log10(S / P13) - 10, capped at 4 k.
                             TriggerCase{"SibilanceBelowMargin", 3, 9.0, 50.0f, 0.0},
                             TriggerCase{"SibilanceUncapped", 3, 12.5, 50.0f, 2.5},
                             TriggerCase{"SibilanceCapped", 3, 16.0, 50.0f, 4.0},
                             TriggerCase{"SibilanceCapHalf", 3, 16.0, 25.0f, 2.0}),
                         [](const auto& c) { return std::string(c.param.name); });

// With side content: the nets listen to the mid only, the low-mid and harshness cuts act on
// both channels (so on the side too), the sibilance cut on the mid only.
struct SideCase
{
    const char* name;
    std::vector<Tone> mid, side;
    double centre; // frequency of the cut's centre
    double midCutDb, sideCutDb;
};

class NetsWithSide : public ::testing::TestWithParam<SideCase>
{
};

TEST_P(NetsWithSide, DetectOnTheMidAndCutWhereTheyShould)
{
    const auto& p = GetParam();
    const int n = 2 * 48000;
    const Signal mid = tones(p.mid, n), side = tones(p.side, n);
    const Stereo x = stereo(sum(mid, side), sum(mid, side, -1.0));
    const NetsRun run = runNets(x, 50.0f);
    if (p.midCutDb == 0.0 && p.sideCutDb == 0.0)
    {
        EXPECT_TRUE(bitIdentical(run.output.left, x.left));
        EXPECT_TRUE(bitIdentical(run.output.right, x.right));
        return;
    }
    const Signal midOut = scaled(sum(run.output.left, run.output.right), 0.5);
    const Signal sideOut = scaled(sum(run.output.left, run.output.right, -1.0), 0.5);
    const int window = 24000;
    const auto cutDb = [&](const Signal& out, const Signal& in)
    {
        return -20.0 * std::log10(toneAmplitude(out, n - window, window, p.centre, fs) /
                                  toneAmplitude(in, n - window, window, p.centre, fs));
    };
    EXPECT_NEAR(cutDb(midOut, mid), p.midCutDb, 0.05);
    EXPECT_NEAR(cutDb(sideOut, side), p.sideCutDb, 0.05);
}

INSTANTIATE_TEST_SUITE_P(
    Nets, NetsWithSide,
    ::testing::Values(
        // Sibilance and build-up far over the margins, in the side alone: nothing to cut.
        SideCase{
            "SideFaultsAreNotDetected", {{1800.0, 0.1}}, {{320.0, 0.3}, {7000.0, 0.3}}, 7000.0, 0.0, 0.0},
        // A loud side tone in the band does not deepen the mid's 1.5 dB cut, and is cut with it.
        SideCase{"LowMidCutsTheSideToo", lowMidProgramme(6.5), {{320.0, 0.3}}, 320.0, 1.5, 1.5},
        SideCase{"HarshnessCutsTheSideToo", harshProgramme(-1.0), {{3500.0, 0.3}}, 3500.0, 1.5, 1.5},
        SideCase{"SibilanceCutsTheMidOnly",
                 sibilantProgramme(16.0, 0.1, 24000),
                 {{7000.0, 0.05}},
                 7000.0,
                 4.0,
                 0.0}),
    [](const auto& c) { return std::string(c.param.name); });

// A sibilant burst is cut within milliseconds by net 3; the harshness powers hold while it
// lasts, so net 2 never answers the burst's leakage into its 2.5..5 kHz band and the signal
// is untouched again once net 3 has released.
TEST(Nets, SibilantBurstIsCutFastAndLeavesHarshnessNetAlone)
{
    const auto steady = harshProgramme(-4.0);
    const double steadyP13 = bandPower(steady, 1000, 3000);
    const std::vector<Tone> burstTone{{7000.0, 1.0}};
    const double burstAmp = std::sqrt(steadyP13 * std::pow(10.0, 1.8) / bandPower(burstTone, 5000, 10000));

    // Without the hold the burst would push net 2 to its cap.
    std::vector<Tone> withBurst = steady;
    withBurst.push_back({7000.0, burstAmp});
    const double leakedRatio = ratioDb(bandPower(withBurst, 2500, 5000), bandPower(withBurst, 1000, 2500));
    ASSERT_GT(1.5 * (leakedRatio + 2.0), 3.0);

    const int burstStart = 2 * 48000, burstLength = 14400, n = 4 * 48000;
    Signal x = tones(steady, n);
    const Signal burst = testsignals::sine(7000.0, fs, burstLength, burstAmp);
    for (int i = 0; i < burstLength; ++i)
        x[(size_t)(burstStart + i)] += burst[(size_t)i];
    const NetsRun run = runNets(mono(x), 50.0f);

    EXPECT_TRUE(bitIdentical(run.output.left, x, 0, burstStart)); // nothing to cut before the burst
    const int reached = firstBlockBelow(run, -3.9f, burstStart);
    ASSERT_GE(reached, burstStart);
    EXPECT_LT(reached - burstStart, (int)(0.010 * fs));
    EXPECT_NEAR(deepestDb(run, burstStart, burstStart + burstLength), -4.0f, 0.02f);

    const int quiet = burstStart + burstLength + (int)(1.2 * fs);
    EXPECT_TRUE(bitIdentical(run.output.left, x, quiet));
    EXPECT_TRUE(bitIdentical(run.output.right, x, quiet));
}

// Nets 1 and 2 wait 0.5 s of programme, net 3 waits 50 ms: after prepare, and again after a
// silence long enough for the 1..4 kHz power to fall below 1e-10.
struct WarmUpCase
{
    const char* name;
    int net;
    double waitSeconds;
    double silenceSeconds;
};

class NetWarmUp : public ::testing::TestWithParam<WarmUpCase>
{
};

TEST_P(NetWarmUp, WaitsAfterPrepareAndAfterSilence)
{
    const auto& p = GetParam();
    // A quiet programme (1..4 kHz power about 5e-8) falls below 1e-10 about 6 s into the silence.
    const auto programme = p.net == 1 ? lowMidProgramme(10.0, 3e-4) : sibilantProgramme(16.0, 3e-4);
    const int play = (int)(1.5 * fs), pause = (int)(p.silenceSeconds * fs);
    const Signal music = tones(programme, play);
    const Signal x = join({music, silence(pause), music});
    const NetsRun run = runNets(mono(x), 50.0f);

    const int wait = (int)(p.waitSeconds * fs);
    for (int start : {0, play + pause})
    {
        EXPECT_TRUE(bitIdentical(run.output.left, x, start, wait - 2 * block)) << start;
        const int reached = firstBlockBelow(run, -0.5f, start);
        EXPECT_GE(reached, start + wait - 2 * block) << start;
        EXPECT_LT(reached, start + wait + (int)(0.1 * fs)) << start;
    }
}

INSTANTIATE_TEST_SUITE_P(Nets, NetWarmUp,
                         ::testing::Values(WarmUpCase{"LowMidHalfSecond", 1, 0.5, 15.0},
                                           WarmUpCase{"SibilanceFiftyMilliseconds", 3, 0.05, 8.0}),
                         [](const auto& c) { return std::string(c.param.name); });

// At 0 % the nets release, then go idle: the signal is untouched and the state cleared, so
// turning CLARITY up again starts with a fresh warm-up.
TEST(Nets, IdleAtZeroOnceReleased)
{
    const int n = 5 * 48000, off = 48000, on = 4 * 48000;
    const Signal x = tones(sibilantProgramme(16.0), n);
    const NetsRun run =
        runNets(mono(x), [&](int start) { return start < off || start >= on ? 50.0f : 0.0f; });

    EXPECT_NEAR(deepestDb(run, off - 4800, off), -4.0f, 0.02f);
    EXPECT_LT(deepestDb(run, off, off + 4800), -1.0f); // releasing, not switched off
    const int released = off + (int)(1.5 * fs);
    EXPECT_TRUE(bitIdentical(run.output.left, x, released, on - released));
    EXPECT_TRUE(bitIdentical(run.output.right, x, released, on - released));
    EXPECT_EQ(deepestDb(run, released, on), 0.0f);

    EXPECT_TRUE(bitIdentical(run.output.left, x, on, (int)(0.05 * fs) - 2 * block)); // fresh warm-up
    EXPECT_LT(deepestDb(run, on, on + (int)(0.2 * fs)), -3.0f);
}

TEST(Nets, ZeroOrNonFiniteClarityFromTheStartIsUntouched)
{
    const Signal x = tones(sibilantProgramme(20.0), 48000);
    for (float clarity :
         {0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        const NetsRun run = runNets(mono(x), clarity);
        EXPECT_TRUE(bitIdentical(run.output.left, x)) << clarity;
        EXPECT_EQ(deepestDb(run, 0, 48000), 0.0f);
    }
}

TEST(Nets, MonoBufferIsLeftUnprocessed)
{
    Signal x = tones(sibilantProgramme(20.0), 48000);
    const Signal original = x;
    ClaritySafetyNets nets;
    nets.setClarity(0.5f);
    nets.prepare(fs, 512);
    for (int start = 0; start < 48000; start += 512)
    {
        nets.process(x.data() + start, nullptr, 512);
        EXPECT_EQ(nets.getReadings().deepestCutDb, 0.0f);
    }
    EXPECT_TRUE(bitIdentical(x, original));
}

TEST(Nets, NonFinitePairPassesUnchanged)
{
    const int n = 48000;
    Stereo x = mono(tones(sibilantProgramme(20.0), n));
    x.left[30000] = std::numeric_limits<float>::quiet_NaN();
    x.right[30001] = std::numeric_limits<float>::infinity();
    const NetsRun run = runNets(x, 50.0f);
    EXPECT_TRUE(std::isnan(run.output.left[30000]));
    EXPECT_EQ(run.output.right[30000], x.right[30000]);
    EXPECT_EQ(run.output.left[30001], x.left[30001]);
    EXPECT_TRUE(std::isinf(run.output.right[30001]));
    for (int i = 30002; i < n; ++i)
        ASSERT_TRUE(std::isfinite(run.output.left[(size_t)i]) && std::isfinite(run.output.right[(size_t)i]));
    EXPECT_LT(run.blockDb.back(), -3.9f);
}
