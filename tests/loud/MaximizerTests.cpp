/*
 * Tests the true-peak probe and the limiter, each on its own. The probe is held against its own
 * single-frame calls and the analytic peaks of sines; the limiter against its ceiling, its delayed
 * input and a reference low-pass. Most limiter tests go through prepareLimiter, which sets the
 * knobs before preparing, and runLimiter, which processes a copy of the input in blocks and
 * collects the gain readings. Output lags input by getLookahead() frames, so comparisons between
 * the two shift by that amount.
 */
#include "LoudTestSupport.h"

#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace loudtest;

namespace
{
constexpr double pi = 3.14159265358979323846;

// deepestDb is the lowest gain reading taken after any block and starts at 0, so it stays 0 when
// nothing is limited; lastDb is the reading after the final block.
struct LimitRun
{
    Stereo out;
    float deepestDb = 0.0f;
    float lastDb = 0.0f;
};

// Processes a copy and leaves the input untouched. The limiter is neither prepared nor reset here,
// so its state on entry is the caller's business.
LimitRun runLimiter(LiteMaximizer& limiter, const Stereo& in, const std::vector<int>& blocks)
{
    const juce::ScopedNoDenormals noDenormals; // as the block driver runs the stages
    LimitRun run;
    run.out = in;
    forEachBlock(in.size(), blocks,
                 [&](int start, int len)
                 {
                     limiter.process(run.out.left.data() + start, run.out.right.data() + start, len);
                     run.deepestDb = std::min(run.deepestDb, limiter.getReadings().gainDb);
                 });
    run.lastDb = limiter.getReadings().gainDb;
    return run;
}

void prepareLimiter(LiteMaximizer& limiter, double fs, float ceiling, bool truePeak, bool client = true)
{
    // The flags turn into knob positions, where 0 means true peak and client output, and 1 sample
    // peak and pre-master.
    setKnobs(limiter, ceiling, truePeak ? 0.0f : 1.0f, client ? 0.0f : 1.0f);
    limiter.prepare(fs, 8192);
}

Stereo withSilence(const Stereo& x, int samples)
{
    Stereo s = x;
    s.left.resize(s.left.size() + (size_t)samples, 0.0f);
    s.right.resize(s.right.size() + (size_t)samples, 0.0f);
    return s;
}

double dbToGain(double db)
{
    return std::pow(10.0, db / 20.0);
}

/** Largest |x| of a unit sine (frequency f at rate fs, phase p) between samples a and a + 1. */
double stretchPeak(double f, double fs, double p, int a)
{
    double best = 0.0;
    // Checks 401 points, both end samples included. For the highest tone used here relative to its
    // rate (19.7 kHz at 44.1 kHz) the grid can miss a crest by about 6e-6, far below the
    // tolerances it serves.
    for (int k = 0; k <= 400; ++k)
        best = std::max(best, std::fabs(std::sin(2.0 * pi * f * (a + k / 400.0) / fs + p)));
    return best;
}
} // namespace

//==============================================================================
TEST(Probe, UnityAtDcAndCentredBetweenTheSamples32And31Old)
{
    LiteMaxProbe probe;
    probe.prepare(0, 48000.0);
    // 200 frames fill the 64-frame window with the constant, so the result shows the
    // interpolation's gain at DC. The expected 0.5 is the larger magnitude of the two channels.
    float m = 0.0f;
    for (int i = 0; i < 200; ++i)
        m = probe.tick(0.5f, -0.25f);
    EXPECT_NEAR(m, 0.5f, 1.0e-6f);

    probe.reset();
    for (int i = 0; i < 40; ++i)
    {
        // On call i the impulse is i frames old, so the sample peak may show it only at ages 31
        // and 32, the two centre samples.
        probe.tick(i == 0 ? 1.0f : 0.0f, 0.0f);
        EXPECT_EQ(probe.getSamplePeak(), (i == 31 || i == 32) ? 1.0f : 0.0f) << i;
    }
}

TEST(Probe, BlockCallsGiveTheFrameByFrameEstimates)
{
    // Blocks of many lengths, across many shifts of the history, against single frames;
    // the sample-peak calls give the single frames' side results.
    for (const double fs : {48000.0, 96000.0})
    {
        const Stereo in = pinkFullScale(5000, 5);
        const size_t n = (size_t)in.size();
        // Three probes, because every call moves a probe's history on; one shared probe would see
        // the frames more than once.
        LiteMaxProbe single, blocks, samplePeaks;
        single.prepare(0, fs);
        blocks.prepare(0, fs);
        samplePeaks.prepare(0, fs);
        std::vector<float> expected(n), expectedSample(n), actual(n), actualSample(n);
        for (size_t i = 0; i < n; ++i)
        {
            expected[i] = single.tick(in.left[i], in.right[i]);
            expectedSample[i] = single.getSamplePeak();
        }
        forEachBlock(in.size(), {1, 7, 8, 9, 1000, 3, 64},
                     [&](int start, int len)
                     {
                         blocks.process(in.left.data() + start, in.right.data() + start,
                                        actual.data() + start, len);
                         samplePeaks.processSamplePeaks(in.left.data() + start, in.right.data() + start,
                                                        actualSample.data() + start, len);
                         // After a block call the side result belongs to the block's last frame,
                         // start + len - 1.
                         EXPECT_EQ(blocks.getSamplePeak(), expectedSample[(size_t)(start + len - 1)]);
                     });
        // Compared without tolerance: block and single-frame paths must round alike, down to the
        // last bit.
        EXPECT_EQ(actual, expected) << fs;
        EXPECT_EQ(actualSample, expectedSample) << fs;
    }
}

struct ProbeCase
{
    double fs, frequency, phase;
};

class ProbeAccuracy : public ::testing::TestWithParam<ProbeCase>
{
};

TEST_P(ProbeAccuracy, ReadsThePeakBetweenTheCentreSamples)
{
    // The probe's estimate of every stretch is compared with the analytic peak of the
    // sine over that stretch; the sample peaks alone can read as low as -3 dB.
    const auto c = GetParam();
    LiteMaxProbe probe;
    probe.prepare(0, c.fs);
    double worstUnder = 0.0, worstOver = 0.0;
    for (int i = 0; i < 3000; ++i)
    {
        // The other channel is fed zeros, so the estimate comes from this sine alone.
        const float x = (float)std::sin(2.0 * pi * c.frequency * i / c.fs + c.phase);
        const float m = probe.tick(x, 0.0f);
        // Until 64 frames are in, the window still holds zeros from before the sine began, and the
        // estimate would see that step.
        if (i < 64)
            continue;
        // The stretch between the samples 32 and 31 frames old starts at i - 32: on call 100 it
        // runs from sample 68 to 69.
        const double truth = stretchPeak(c.frequency, c.fs, c.phase, i - 32);
        worstUnder = std::max(worstUnder, truth - m);
        worstOver = std::max(worstOver, m - truth);
    }
    // Reading low and reading high have separate limits: at most 0.02 under (about 0.17 dB at a
    // full crest) and 0.005 over (about 0.04 dB).
    EXPECT_LT(worstUnder, 0.02) << c.frequency;
    EXPECT_LT(worstOver, 0.005) << c.frequency;
}

// The tones at a quarter of the rate (11025 Hz at 44.1 kHz, 12 kHz at 48 kHz) with phase pi/4 are
// the hardest for sample peaks, as their samples all have magnitude 0.707. The others reach up to
// about 0.45 of the rate.
INSTANTIATE_TEST_SUITE_P(
    Tones, ProbeAccuracy,
    ::testing::Values(ProbeCase{44100.0, 997.0, 0.0}, ProbeCase{44100.0, 11025.0, pi / 4.0},
                      ProbeCase{44100.0, 11025.0, pi / 8.0}, ProbeCase{44100.0, 15000.0, 0.3},
                      ProbeCase{44100.0, 19700.0, 1.0}, ProbeCase{48000.0, 12000.0, pi / 4.0},
                      ProbeCase{48000.0, 19990.0, 0.2}, ProbeCase{96000.0, 5000.0, 0.0},
                      ProbeCase{96000.0, 20000.0, 0.7}, ProbeCase{192000.0, 21000.0, 0.1}));

//==============================================================================
TEST(Limiter, LookaheadAndBandLimitSectionsFollowTheRate)
{
    struct Case
    {
        double fs;
        int lookahead, sections;
    };
    // The look-aheads listed equal 3 ms rounded up to whole frames plus 44: 132.3 becomes 133 + 44
    // = 177 at 44.1 kHz, and 144 + 44 = 188 at 48 kHz. The section count does not simply grow with
    // the rate.
    for (const Case c : {Case{44100.0, 177, 3}, Case{48000.0, 188, 3}, Case{88200.0, 309, 5},
                         Case{96000.0, 332, 5}, Case{176400.0, 574, 4}, Case{192000.0, 620, 4}})
    {
        LiteMaximizer limiter;
        prepareLimiter(limiter, c.fs, -0.3f, true);
        EXPECT_EQ(limiter.getLookahead(), c.lookahead) << c.fs;
        EXPECT_EQ(limiter.getBandLimitSections(), c.sections) << c.fs;
    }
}

TEST(Limiter, PreMasterOutputIsTheInputDelayedByTheLookahead)
{
    for (bool truePeak : {true, false})
    {
        LiteMaximizer limiter;
        prepareLimiter(limiter, 48000.0, -1.0f, truePeak, false);
        // Peaks at 3 against a ceiling of -1 dB, so any limiting left in the output would show.
        // The exact comparison also demands that the band-limiting low-pass leaves no trace in
        // true-peak mode.
        const Stereo in = pinkFullScale(9000, 3).scaled(3.0);
        const LimitRun run = runLimiter(limiter, in, {256});
        const Stereo expected = in.delayed(limiter.getLookahead());
        EXPECT_EQ(run.out.left, expected.left);
        EXPECT_EQ(run.out.right, expected.right);
        EXPECT_EQ(run.deepestDb, 0.0f);
    }
}

TEST(Limiter, SilenceStaysSilentWithNoReduction)
{
    LiteMaximizer limiter;
    prepareLimiter(limiter, 44100.0, -0.3f, true);
    const LimitRun run = runLimiter(limiter, Stereo(5000), {512});
    EXPECT_EQ(run.out.peak(), 0.0);
    EXPECT_EQ(run.deepestDb, 0.0f);
}

// Without prepare, process must return the samples unchanged and undelayed, even at a peak of 4.
TEST(Limiter, PassesBlocksUntilPrepared)
{
    LiteMaximizer limiter;
    const Stereo in = pinkFullScale(300, 2).scaled(4.0);
    const LimitRun run = runLimiter(limiter, in, {300});
    EXPECT_EQ(run.out.left, in.left);
}

//==============================================================================
struct HardCase
{
    Material material;
    double fs;
};

// GoogleTest accepts only letters, digits and underscores in these names, hence the whole-number
// rate: pink_44100.
static std::string hardCaseName(const ::testing::TestParamInfo<HardCase>& info)
{
    return std::string(nameOf(info.param.material)) + "_" + std::to_string((int)info.param.fs);
}

static std::vector<HardCase> hardCases()
{
    std::vector<HardCase> cases;
    for (double fs : {44100.0, 48000.0, 96000.0})
        for (Material m : allMaterials)
            cases.push_back({m, fs});
    return cases;
}

class LimiterOnHardMaterial : public ::testing::TestWithParam<HardCase>
{
};

TEST_P(LimiterOnHardMaterial, TruePeakHoldsTheCeilingBetweenSamples)
{
    // The material is followed by silence so the output ends complete: a cut-off
    // output would not be band-limited and its reconstruction would ring.
    const auto c = GetParam();
    // At 48 kHz the silence is about 1440 frames against a look-ahead of 188, which leaves time
    // for the last material to come out and the filter to ring down.
    const Stereo in = withSilence(material(c.material, c.fs, int(0.35 * c.fs)), int(0.03 * c.fs));
    struct Setting
    {
        float ceiling;
        double gain;
    };
    for (const Setting s : {Setting{-0.3f, 1.0}, Setting{0.0f, 4.0}, Setting{-2.0f, 2.0}})
    {
        LiteMaximizer limiter;
        prepareLimiter(limiter, c.fs, s.ceiling, true);
        const LimitRun run = runLimiter(limiter, in.scaled(s.gain), {480});

        // The limiter aims 0.15 dB under the ceiling in this mode, and the factor 1.0059 allows
        // samples 0.05 dB above that aim. For a ceiling of -0.3 dB the samples may reach about
        // -0.4 dB, while the reconstructed peak is held to the ceiling itself.
        const double sampleLimit = 1.0059 * dbToGain(s.ceiling - 0.15);
        EXPECT_LE(run.out.peak(), sampleLimit * (1.0 + 1.0e-6)) << s.ceiling << " x" << s.gain;
        EXPECT_LE(testsignals::toDb(testsignals::truePeak(run.out)), s.ceiling)
            << s.ceiling << " x" << s.gain;
    }
}

TEST_P(LimiterOnHardMaterial, SamplePeakHoldsEverySample)
{
    const auto c = GetParam();
    // No silence is added, since only the samples are measured and a cut-off end cannot make them
    // larger.
    const Stereo in = material(c.material, c.fs, int(0.35 * c.fs));
    for (const float ceiling : {-0.3f, 0.0f, -2.0f})
    {
        for (double gain : {1.0, 4.0})
        {
            LiteMaximizer limiter;
            prepareLimiter(limiter, c.fs, ceiling, false);
            const LimitRun run = runLimiter(limiter, in.scaled(gain), {480});
            // A few float roundings (t / P times P, 1 - (1 - G)) may land a hair above.
            EXPECT_LE(run.out.peak(), dbToGain(ceiling - 0.01) * (1.0 + 4.0e-7)) << ceiling << " x" << gain;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Materials, LimiterOnHardMaterial, ::testing::ValuesIn(hardCases()), hardCaseName);

//==============================================================================
TEST(Limiter, ClickIsSeenAheadAndHeldBehind)
{
    // A DC bed of 0.1 with a +6 dB click; the gain is read on the other channel as
    // output over the delayed, band-limited input.
    const double fs = 48000.0;
    const int n = int(0.6 * fs);
    const int click = 4800;
    Stereo in(n);
    std::fill(in.left.begin(), in.left.end(), 0.1f);
    std::fill(in.right.begin(), in.right.end(), 0.1f);
    in.left[(size_t)click] = 2.0f;

    LiteMaximizer limiter;
    prepareLimiter(limiter, fs, -0.3f, true);
    const LimitRun run = runLimiter(limiter, in, {256});
    const Stereo filtered = referenceBandLimit(in, fs);
    const int D = limiter.getLookahead();
    // Works because one gain drives both channels and the right one carries only the steady 0.1,
    // so the division never meets a click or a zero crossing. outputIndex must be at least D.
    auto gainAt = [&](int outputIndex)
    { return run.out.right[(size_t)outputIndex] / filtered.right[(size_t)(outputIndex - D)]; };

    int peakAt = click;
    // The low-pass moves the click's crest a few samples later, so the crest is searched for in
    // the filtered signal.
    for (int i = click; i < click + 20; ++i)
        if (std::fabs(filtered.left[(size_t)i]) > std::fabs(filtered.left[(size_t)peakAt]))
            peakAt = i;
    const int reach = peakAt + D; // where the band-limited click leaves

    // The gain is still 1 at 165 frames before the crest and already falling at 148. It then holds
    // through 38 frames after the crest and is rising between 45 and 60.
    EXPECT_NEAR(gainAt(reach - 165), 1.0, 1.0e-5);
    EXPECT_LT(gainAt(reach - 148), 0.999);
    const double held = gainAt(reach);
    EXPECT_LT(held, 0.7);
    EXPECT_NEAR(gainAt(reach + 38), held, 0.002 * held);
    EXPECT_GT(gainAt(reach + 60), gainAt(reach + 45) + 1.0e-4);

    // Recovery runs at 60 ms but under 0.75 + 0.25 of the slow envelope, which itself takes 260 ms.
    const double afterSixty = gainAt(reach + 44 + int(0.06 * fs));
    // The exponential term is the slow envelope after 60 ms. With held = 0.5 it stands at 1 - 0.5
    // * 0.794 = 0.603, which caps the gain at 0.75 + 0.25 * 0.603 = 0.90; 0.01 is tolerance.
    EXPECT_LT(afterSixty, 0.75 + 0.25 * (1.0 - (1.0 - held) * std::exp(-0.06 / 0.26)) + 0.01);
    // Half a second on, the slow envelope still holds the fast gain a little down.
    EXPECT_GT(gainAt(n - 1), 0.97);
    // For held = 0.5 the slow envelope is back to about 0.93 by now, which puts the cap near 0.98,
    // inside this range.
    EXPECT_LT(gainAt(n - 1), 0.995);
}

TEST(Limiter, BrightMaterialGetsSixTenthsOfADecibelMoreRoomInTruePeakOnly)
{
    for (double fs : {44100.0, 48000.0, 96000.0})
    {
        const int n = int(0.8 * fs);
        auto steadyLevelDb = [&](double frequency, bool truePeak)
        {
            LiteMaximizer limiter;
            prepareLimiter(limiter, fs, -0.3f, truePeak);
            Stereo in(n);
            in.left = in.right = testsignals::sine(frequency, fs, n, 1.0);
            const LimitRun run = runLimiter(limiter, in, {512});
            // Only the last 0.2 s count, when the gain has settled. True-peak mode is measured by
            // the tone's amplitude because its samples can miss the crest; sample-peak mode by the
            // samples it limits.
            const Stereo last = run.out.tail(n - int(0.2 * fs));
            return truePeak ? testsignals::toDb(testsignals::toneAmplitude(last.left, frequency, fs))
                            : testsignals::toDb(last.peak());
        };
        // The expected levels come from the -0.3 dB ceiling: minus 0.15 gives -0.45, minus a
        // further 0.6 of trim for the bright tone gives -1.05, and sample-peak mode takes off 0.01
        // whatever the tone.
        EXPECT_NEAR(steadyLevelDb(1000.0, true), -0.45, 0.02);
        EXPECT_NEAR(steadyLevelDb(15000.0, true), -1.05, 0.08);
        EXPECT_NEAR(steadyLevelDb(15000.0, false), -0.31, 0.01);
        // Half the power above 6 kHz is not bright enough for more than a touch of trim.
        EXPECT_NEAR(steadyLevelDb(6000.0, true), -0.45, 0.1);
    }
}

TEST(Limiter, PreMasterFadesTheLimitingWithThirtyMilliseconds)
{
    for (bool truePeak : {true, false})
    {
        const double fs = 44100.0;
        const int block = 64;
        const int switchAt = 100 * block;
        // Both limiters get the same input and settings until one is switched, so the client run
        // shows what would have been removed at any moment.
        LiteMaximizer client, switching;
        prepareLimiter(client, fs, -1.0f, truePeak);
        prepareLimiter(switching, fs, -1.0f, truePeak);
        const Stereo in = pinkFullScale(int(1.0 * fs), 21).scaled(4.0);
        Stereo outA = in, outB = in;
        float lastDb = -1.0f;
        forEachBlock(in.size(), {block},
                     [&](int start, int len)
                     {
                         client.process(outA.left.data() + start, outA.right.data() + start, len);
                         // Switched before the block is processed, which makes switchAt the first
                         // frame of the fade.
                         if (start == switchAt)
                             setKnobs(switching, -1.0f, truePeak ? 0.0f : 1.0f, 1.0f);
                         switching.process(outB.left.data() + start, outB.right.data() + start, len);
                         lastDb = switching.getReadings().gainDb;
                     });
        const Stereo dry = in.delayed(client.getLookahead());

        auto removedRms = [&](const Stereo& out, int from, int len)
        {
            double acc = 0.0;
            for (int i = from; i < from + len; ++i)
                acc += std::pow((double)dry.left[(size_t)i] - out.left[(size_t)i], 2.0);
            return std::sqrt(acc / len);
        };
        const int window = int(0.002 * fs);
        for (double t : {0.01, 0.03, 0.06})
        {
            const int from = switchAt + int(t * fs) - window / 2;
            // What limiting removes shrinks with the mix, so the ratio of the two removed signals
            // gives the mix itself: about 0.72 after 10 ms, 0.37 after 30 ms and 0.14 after 60 ms.
            // The 2 ms window is centred on each moment.
            const double share = removedRms(outB, from, window) / removedRms(outA, from, window);
            EXPECT_NEAR(share, std::exp(-t / 0.03), 0.03 * std::exp(-t / 0.03)) << truePeak << " t " << t;
        }
        // More than 0.8 s after the switch the reading must be exactly 0, not just close to it.
        EXPECT_EQ(lastDb, 0.0f);
        EXPECT_LT(removedRms(outB, in.size() - window, window), 1.0e-6);
    }
}

TEST(Limiter, SwitchingToSamplePeakMidStreamHoldsTheSamplesAtOnce)
{
    const double fs = 44100.0;
    LiteMaximizer limiter;
    prepareLimiter(limiter, fs, -0.3f, true);
    const Stereo in = pinkFullScale(int(0.6 * fs), 8).scaled(4.0);
    Stereo out = in;
    // Rounded down to a multiple of 128, as the switch is made only when a block starts exactly
    // there: 13230 becomes 13184.
    const int switchAt = int(0.3 * fs) / 128 * 128;
    forEachBlock(in.size(), {128},
                 [&](int start, int len)
                 {
                     if (start == switchAt)
                         setKnobs(limiter, -0.3f, 1.0f, 0.0f);
                     limiter.process(out.left.data() + start, out.right.data() + start, len);
                 });
    // Measured from the very frame of the switch, so the bound also covers the frames that came in
    // under true peak and were still waiting in the look-ahead.
    EXPECT_LE(out.tail(switchAt).peak(), dbToGain(-0.31) * (1.0 + 4.0e-7));
}

TEST(Limiter, SameOutputWhateverTheBlockSizes)
{
    // Rates with one and with two vectors of band-limiting sections, in both modes.
    for (const double fs : {96000.0, 44100.0})
    {
        for (const bool truePeak : {true, false})
        {
            const Stereo in = pinkFullScale(int(0.3 * fs), 4).scaled(3.0);
            auto run = [&](const std::vector<int>& blocks)
            {
                LiteMaximizer limiter;
                prepareLimiter(limiter, fs, -0.5f, truePeak);
                return runLimiter(limiter, in, blocks).out;
            };
            // One block of the whole signal, 28800 frames at 96 kHz, is longer than the 8192
            // passed to prepare, so longer blocks are covered as well. Every run has its own
            // limiter, and the outputs must match bit for bit.
            const Stereo whole = run({in.size()});
            const Stereo pieces = run({1, 3, 64, 500, 8192, 17});
            EXPECT_EQ(whole.left, pieces.left) << fs << " " << truePeak;
            EXPECT_EQ(whole.right, pieces.right) << fs << " " << truePeak;
        }
    }
}

TEST(Limiter, DeltaBandLimitingMatchesTheLimiterPathsFilter)
{
    // At -60 dB nothing is limited, so the TRUE PEAK output is the band-limited input
    // delayed by the look-ahead; the same input through bandLimitDelta, in other block
    // sizes, must give the very same samples.
    const double fs = 48000.0;
    const Stereo in = pinkFullScale(6000, 9).scaled(0.001);
    LiteMaximizer limiter;
    prepareLimiter(limiter, fs, 0.0f, true);
    const LimitRun run = runLimiter(limiter, in, {512});
    // A second limiter, so the filter state of the first run does not reach the delta path.
    LiteMaximizer delta;
    prepareLimiter(delta, fs, 0.0f, true);
    Stereo filtered = in;
    forEachBlock(in.size(), {7, 300, 64},
                 [&](int start, int len)
                 { delta.bandLimitDelta(filtered.left.data() + start, filtered.right.data() + start, len); });
    const int D = limiter.getLookahead();
    // The first D output frames only empty the delay, so output i is compared with filtered input
    // i - D from there on.
    for (int i = D; i < in.size(); ++i)
    {
        ASSERT_EQ(run.out.left[(size_t)i], filtered.left[(size_t)(i - D)]) << i;
        ASSERT_EQ(run.out.right[(size_t)i], filtered.right[(size_t)(i - D)]) << i;
    }
}
