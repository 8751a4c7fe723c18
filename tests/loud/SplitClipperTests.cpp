/*
 * Tests a clipper that splits stereo audio at 120 Hz, soft-clips the low and the mid/high band,
 * and clips their sum once more. process() works in place and also writes the unclipped, delayed
 * band sum to a second buffer, so output minus that buffer is the residual that clipping adds. The
 * helpers set the knobs, prepare, feed a signal through in blocks and collect one pair of readings
 * per block, in dB, where 0 means no reduction and negative means clipping. Expected values come
 * from the crossover magnitudes and softClip, worked out apart from the clipper.
 */
#include "LoudTestSupport.h"

#include "dsp/loud/SoftClip.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace loudtest;

namespace
{

// Result of one run. delta holds the band sum before clipping; the deepest values cover the whole
// run including its start, while deepestLow and deepestHigh look at the end only.
struct ClipRun
{
    Stereo out, delta;
    float lastLowDb = 0.0f, lastHighDb = 0.0f;
    float deepestLowDb = 0.0f, deepestHighDb = 0.0f;
    std::vector<float> lowDb, highDb; // per block

    /** Deepest reading of the blocks that make up the last `seconds` of the run. */
    float deepestLow(double seconds, double fs, int block) const
    {
        return deepestOf(lowDb, seconds, fs, block);
    }
    float deepestHigh(double seconds, double fs, int block) const
    {
        return deepestOf(highDb, seconds, fs, block);
    }

    static float deepestOf(const std::vector<float>& v, double seconds, double fs, int block)
    {
        // The block count is rounded down plus one, then capped at the run's length: 0.1 s at
        // 44100 Hz in blocks of 512 is 8.6, so 9 blocks are searched. The run must hold at least
        // one block, because the minimum of an empty range cannot be read.
        const size_t count = std::min(v.size(), (size_t)(seconds * fs / block) + 1);
        return *std::min_element(v.end() - (std::ptrdiff_t)count, v.end());
    }
};

ClipRun runClipper(LiteSplitClipper& clipper, const Stereo& in, const std::vector<int>& blocks)
{
    const juce::ScopedNoDenormals noDenormals; // as the block driver runs the stages
    ClipRun run;
    run.out = in;
    run.delta = Stereo(in.size());
    forEachBlock(in.size(), blocks,
                 [&](int start, int len)
                 {
                     clipper.process(run.out.left.data() + start, run.out.right.data() + start, len,
                                     run.delta.left.data() + start, run.delta.right.data() + start);
                     run.lowDb.push_back(clipper.getReadings().lowClipDb);
                     run.highDb.push_back(clipper.getReadings().highClipDb);
                     // Readings are zero or negative, so the minimum is the strongest reduction.
                     run.deepestLowDb = std::min(run.deepestLowDb, clipper.getReadings().lowClipDb);
                     run.deepestHighDb = std::min(run.deepestHighDb, clipper.getReadings().highClipDb);
                 });
    run.lastLowDb = clipper.getReadings().lowClipDb;
    run.lastHighDb = clipper.getReadings().highClipDb;
    return run;
}

// Knobs are set before prepare() so that they hold from the first sample; the reference comparison
// below starts at sample 0 and depends on this. Knobs changed after prepare() may fade in, as the
// output mode does over 30 ms.
void prepareClipper(LiteSplitClipper& c, double fs, int maxBlock, float ceiling = -0.3f, float punch = 50.0f,
                    float outputMode = 0.0f, float focus = 0.0f)
{
    setKnobs(c, ceiling, punch, outputMode, focus);
    c.prepare(fs, maxBlock);
}

float gainOf(float db)
{
    return std::pow(10.0f, db / 20.0f);
}

/** Magnitudes of the 120 Hz fourth-order Linkwitz-Riley bands at f. */
double lowBandGain(double f)
{
    // Both bands are 0.5 at 120 Hz and add up to 1 at every frequency. At 50 Hz the ratio term is
    // 0.030, which leaves 0.971 in the low band and 0.029 in the high band.
    return 1.0 / (1.0 + std::pow(f / 120.0, 4.0));
}
double highBandGain(double f)
{
    return std::pow(f / 120.0, 4.0) / (1.0 + std::pow(f / 120.0, 4.0));
}
} // namespace

//==============================================================================
struct RateFocus
{
    double fs;
    // In percent; the reference band sum takes it as 0..1.
    float focus;
};

class ClipperUnderKnees : public ::testing::TestWithParam<RateFocus>
{
};

// With every band and the sum below its knee, clipping has nothing to add, so output and band sum
// must match bit for bit. Even if all six tones peak together they reach only 0.42.
TEST_P(ClipperUnderKnees, LeavesTheDelayedBandSumWithZeroResidual)
{
    const auto [fs, focus] = GetParam();
    LiteSplitClipper clipper;
    prepareClipper(clipper, fs, 512, -0.3f, 50.0f, 0.0f, focus);

    // Six tones of 0.07 stay below every knee (the lowest, the low band's, is 0.51).
    const Stereo in = tones({40.0, 95.0, 120.0, 700.0, 5000.0, 0.3 * fs}, 0.07, fs, (int)(0.25 * fs));
    const ClipRun run = runClipper(clipper, in, {512});

    EXPECT_EQ(run.out.left, run.delta.left) << "the residual must be exactly zero";
    EXPECT_EQ(run.out.right, run.delta.right) << "the residual must be exactly zero";
    EXPECT_EQ(run.deepestLowDb, 0.0f);
    EXPECT_EQ(run.deepestHighDb, 0.0f);

    // The band sum is held back by the oversampler's latency so that it lines up with the
    // residual. The reference needs the same delay before samples can be compared.
    const Stereo expected = referenceBandSum(in, fs, focus / 100.0).delayed(clipper.getOsLatency());
    double worst = 0.0;
    for (int i = 0; i < in.size(); ++i)
        worst = std::max({worst, std::fabs((double)run.out.left[(size_t)i] - expected.left[(size_t)i]),
                          std::fabs((double)run.out.right[(size_t)i] - expected.right[(size_t)i])});
    EXPECT_LT(worst, 1.0e-6);
}

// The rates cover all three oversampling factors (8, 4 and 2), and the focus values include one
// between the two ends.
INSTANTIATE_TEST_SUITE_P(Rates, ClipperUnderKnees,
                         ::testing::Values(RateFocus{22050.0, 0.0f}, RateFocus{44100.0, 0.0f},
                                           RateFocus{48000.0, 100.0f}, RateFocus{96000.0, 37.0f},
                                           RateFocus{192000.0, 100.0f}, RateFocus{384000.0, 0.0f}));

//==============================================================================
TEST(Clipper, OversamplingFactorAndLatencyFollowTheRate)
{
    struct Case
    {
        double fs;
        int factor;
    };
    // 88199 and 88200 sit on either side of the step from 8 to 4. From 44.1 kHz up, the factors
    // keep the oversampled rate at 352.8 kHz or more (44100 * 8 = 88200 * 4 = 176400 * 2), and the
    // factor stays at 2 even at 384 kHz.
    for (const Case c :
         {Case{22050.0, 8}, Case{44100.0, 8}, Case{48000.0, 8}, Case{88199.0, 8}, Case{88200.0, 4},
          Case{96000.0, 4}, Case{176400.0, 2}, Case{192000.0, 2}, Case{384000.0, 2}})
    {
        LiteSplitClipper clipper;
        prepareClipper(clipper, c.fs, 256);
        EXPECT_EQ(clipper.getOversamplingFactor(), c.factor) << c.fs;

        // The framework's stock chain with the same stage parameters reports the same latency.
        const auto order = (size_t)std::lround(std::log2(c.factor));
        // The last flag asks for a whole-sample latency, so the rounding below only removes
        // floating-point error.
        juce::dsp::Oversampling<float> stock(
            2, order, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, false, true);
        stock.initProcessing(256);
        EXPECT_EQ(clipper.getOsLatency(), (int)std::lround(stock.getLatencyInSamples())) << c.fs;
        EXPECT_GT(clipper.getOsLatency(), 0);
    }
}

//==============================================================================
TEST(Clipper, FullScaleBassClipsTheLowBandOnly)
{
    const double fs = 44100.0;
    LiteSplitClipper clipper;
    prepareClipper(clipper, fs, 512);
    Stereo in(int(0.5 * fs));
    in.left = in.right = testsignals::sine(50.0, fs, in.size());
    const ClipRun run = runClipper(clipper, in, {512});

    // Default punch 50 %: the low band bends from -5.8 dBFS into -2.8 dBFS.
    const float bassCeil = gainOf(-2.5f) * gainOf(-0.3f);
    // The crossover passes 0.971 of the 50 Hz tone. With the knee at 0.513 and the ceiling at
    // 0.724, softClip returns about 0.719, so the expected reading is about -2.6 dB.
    const float low = (float)lowBandGain(50.0);
    const float expectedDb = 20.0f * std::log10(softClip(low, 0.70794576f * bassCeil, bassCeil) / low);
    EXPECT_NEAR(run.deepestLow(0.1, fs, 512), expectedDb, 0.05f);
    EXPECT_LT(run.lastLowDb, 0.0f);
    EXPECT_EQ(run.deepestHighDb, 0.0f);

    // What leaves is the clipped bass plus the little of 50 Hz above the split.
    const double outPeakDb = testsignals::toDb(run.out.tail(in.size() / 2).peak());
    EXPECT_NEAR(outPeakDb, -2.8, 0.4);
}

TEST(Clipper, FullScaleTrebleClipsTheMidHighBand)
{
    const double fs = 44100.0;
    LiteSplitClipper clipper;
    prepareClipper(clipper, fs, 512);
    Stereo in(int(0.3 * fs));
    in.left = in.right = testsignals::sine(5000.0, fs, in.size());
    const ClipRun run = runClipper(clipper, in, {512});

    // The mid/high band bends from -1.8 dBFS towards -0.3 dBFS; the sum stays under the final knee.
    const float ceil = gainOf(-0.3f);
    // At 5 kHz nearly the whole tone is in the high band. A peak of 1.0 against the knee at 0.813
    // and the ceiling at 0.966 comes out near 0.942, an expected reading of about -0.52 dB.
    const float high = (float)highBandGain(5000.0);
    const float expectedDb = 20.0f * std::log10(softClip(high, 0.84139514f * ceil, ceil) / high);
    EXPECT_NEAR(run.deepestHigh(0.1, fs, 512), expectedDb, 0.05f);
    EXPECT_LT(run.lastHighDb, 0.0f);
    EXPECT_EQ(run.deepestLowDb, 0.0f);
}

TEST(Clipper, HotSumIsBentAgainByTheFinalClipAndNeverPassesItsCeiling)
{
    // Bass and treble each just under their own clips add up far above the final knee.
    const double fs = 48000.0;
    LiteSplitClipper clipper;
    prepareClipper(clipper, fs, 256, -0.3f, 0.0f);
    // The two tones together peak near 1.0, while the final clip's knee is at 0.813.
    const Stereo in = tones({60.0, 3000.0}, 0.5, fs, int(0.3 * fs));
    const ClipRun run = runClipper(clipper, in, {256});
    // The treble alone, at 0.5, is far below its band's knee, so this reduction has to come from
    // the final clip, which shows in the high reading and not in the low one.
    EXPECT_LT(run.lastHighDb, -0.1f);
    EXPECT_EQ(run.lastLowDb, 0.0f);
    // The residual is band-limited on its way down, so allow the downsampler's ripple.
    EXPECT_LT(run.out.peak(), 1.0232930 * 1.02);
}

//==============================================================================
struct GuardCase
{
    double bassAmplitude, trebleAmplitude;
    const char* what;
};

class ClipperBassGuard : public ::testing::TestWithParam<GuardCase>
{
};

// When the bass is much stronger than the highs, the low band's ceiling is lowered to leave room
// for them under the final clip. The test models that ceiling, and brackets the measured reduction
// between a high and a low estimate of the highs' peak.
TEST_P(ClipperBassGuard, LowCeilingGivesWayToTheHighsPresent)
{
    const auto c = GetParam();
    const double fs = 44100.0;
    LiteSplitClipper clipper;
    prepareClipper(clipper, fs, 512);
    Stereo in(int(1.0 * fs));
    const auto bass = testsignals::sine(30.0, fs, in.size(), c.bassAmplitude);
    const auto treble = testsignals::sine(3000.0, fs, in.size(), c.trebleAmplitude);
    for (int i = 0; i < in.size(); ++i)
        in.left[(size_t)i] = in.right[(size_t)i] = bass[(size_t)i] + treble[(size_t)i];
    const ClipRun run = runClipper(clipper, in, {512});

    const double ceil = gainOf(-0.3f);
    const double bassCeil = gainOf(-2.5f) * ceil;
    const double lowPeak = c.bassAmplitude * lowBandGain(30.0);
    const double lowPower = 0.5 * lowPeak * lowPeak;
    const double highPower = 0.5 * c.trebleAmplitude * c.trebleAmplitude;
    // The guard starts when the low band has 6 dB more power than the highs and is complete at 12
    // dB. The cases lie at about 1.9, 13.9 and 14.4 dB, giving 0, 1 and 1. A partial guard is
    // rejected because the model below has no blend between the two ceilings.
    const double guard = std::clamp((10.0 * std::log10(lowPower / highPower) - 6.0) / 6.0, 0.0, 1.0);
    ASSERT_TRUE(guard == 0.0 || guard == 1.0) << "pick cases with no guard or a full one";

    // The highs' peak envelope (0.2 ms attack, 10 ms release) reads a little under
    // the true peak, to which the bass leaking above the split adds a little.
    auto expectedDepthDb = [&](double highPeak)
    {
        // ceil * 1.0592537 is 1.0232930, the final clip's default ceiling; 98 % of it less the
        // highs' peak is what the bass may use. With bass 2.5 and treble 0.5 the highs peak at
        // 0.51, so the room is 0.49, below the usual bass ceiling of 0.72.
        const double room = 0.98 * ceil * 1.0592537 - highPeak;
        const double floor = bassCeil * 0.25118864;
        // With treble at 0.95 the room is only about 0.03, so the floor of 0.18 takes over. Both
        // estimates of the highs then give the same depth.
        const double guarded = guard == 0.0 ? bassCeil : (room < floor ? floor : std::min(bassCeil, room));
        const double lowC = softClip((float)lowPeak, (float)(0.70794576 * guarded), (float)guarded);
        return 20.0 * std::log10(lowC / lowPeak);
    };
    // A higher estimate of the highs leaves less room and so a deeper, more negative reading. That
    // makes this the lower bound and the 0.9 estimate the upper one.
    const double deepest = expectedDepthDb(c.trebleAmplitude + c.bassAmplitude * highBandGain(30.0));
    const double shallowest = expectedDepthDb(0.9 * c.trebleAmplitude);
    const double measured = run.deepestLow(0.1, fs, 512);
    EXPECT_GE(measured, deepest - 0.1) << c.what;
    EXPECT_LE(measured, shallowest + 0.1) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, ClipperBassGuard,
                         ::testing::Values(GuardCase{1.0, 0.8, "comparable bands: no guard"},
                                           GuardCase{2.5, 0.5,
                                                     "dominant bass: ceiling pulled under the highs"},
                                           GuardCase{5.0, 0.95, "no room left: the guard's floor"}));

//==============================================================================
TEST(Clipper, FocusMakesTheLowBandMonoAndKeepsTheHighSide)
{
    const double fs = 48000.0;
    LiteSplitClipper clipper;
    prepareClipper(clipper, fs, 512, -0.3f, 50.0f, 1.0f, 100.0f); // Pre-master: narrowing stays
    const int n = int(0.5 * fs);
    Stereo in(n);
    const auto bassSide = testsignals::sine(50.0, fs, n, 0.2);
    const auto trebleSide = testsignals::sine(2000.0, fs, n, 0.2);
    for (int i = 0; i < n; ++i)
    {
        // Left and right are exact opposites, so the input is all side and no mid. Making the low
        // band mono therefore removes it entirely.
        in.left[(size_t)i] = bassSide[(size_t)i] + trebleSide[(size_t)i];
        in.right[(size_t)i] = -bassSide[(size_t)i] - trebleSide[(size_t)i];
    }
    const ClipRun run = runClipper(clipper, in, {512});
    // Side is half the left-right difference, taken from the second half only, after the filters
    // have settled.
    std::vector<float> side((size_t)n / 2);
    for (int i = 0; i < n / 2; ++i)
        side[(size_t)i] = 0.5f * (run.out.left[(size_t)(n / 2 + i)] - run.out.right[(size_t)(n / 2 + i)]);
    // Only the little of 50 Hz that lies above the split keeps its side.
    EXPECT_NEAR(testsignals::toneAmplitude(side, 50.0, fs), 0.2 * highBandGain(50.0),
                0.2 * highBandGain(50.0) * 0.15);
    EXPECT_NEAR(testsignals::toneAmplitude(side, 2000.0, fs), 0.2, 0.002);
}

//==============================================================================
TEST(Clipper, PreMasterFadesTheResidualWithThirtyMilliseconds)
{
    const double fs = 44100.0;
    const int block = 64;
    // The switch must fall on a block start, because the loop below compares it with start; 140
    // blocks are 8960 samples, about 0.2 s.
    const int switchAt = 140 * block;
    LiteSplitClipper client, switching;
    prepareClipper(client, fs, block);
    prepareClipper(switching, fs, block);

    Stereo in(int(1.2 * fs));
    const auto bass = testsignals::sine(50.0, fs, in.size(), 1.0);
    const auto treble = testsignals::sine(5000.0, fs, in.size(), 1.0);
    for (int i = 0; i < in.size(); ++i)
        in.left[(size_t)i] = in.right[(size_t)i] = bass[(size_t)i] + treble[(size_t)i];

    Stereo outA = in, outB = in, deltaA(in.size()), deltaB(in.size());
    float readingsBefore[2] = {0.0f, 0.0f}, readingsAfter[2] = {};
    forEachBlock(in.size(), {block},
                 [&](int start, int len)
                 {
                     client.process(outA.left.data() + start, outA.right.data() + start, len,
                                    deltaA.left.data() + start, deltaA.right.data() + start);
                     if (start == switchAt)
                         setKnobs(switching, -0.3f, 50.0f, 1.0f, 0.0f);
                     switching.process(outB.left.data() + start, outB.right.data() + start, len,
                                       deltaB.left.data() + start, deltaB.right.data() + start);
                     if (start < switchAt)
                     {
                         readingsBefore[0] = std::min(readingsBefore[0], switching.getReadings().lowClipDb);
                         readingsBefore[1] = std::min(readingsBefore[1], switching.getReadings().highClipDb);
                     }
                     // Overwritten in each block, so after the loop these hold the last block's
                     // readings, long after the fade.
                     readingsAfter[0] = switching.getReadings().lowClipDb,
                     readingsAfter[1] = switching.getReadings().highClipDb;
                 });
    EXPECT_EQ(deltaA.left, deltaB.left) << "the band sum and its delay do not depend on the mode";
    EXPECT_LT(readingsBefore[0], -1.0f);
    EXPECT_LT(readingsBefore[1], -0.1f);
    EXPECT_EQ(readingsAfter[0], 0.0f);
    EXPECT_EQ(readingsAfter[1], 0.0f);

    // The residual (output minus band sum) of the switching clipper against the one
    // that stays in Client: its share falls as exp(-t / 30 ms).
    auto residualRms = [&](const Stereo& out, const Stereo& delta, int from, int len)
    {
        double acc = 0.0;
        for (int i = from; i < from + len; ++i)
            acc += std::pow((double)out.left[(size_t)i] - delta.left[(size_t)i], 2.0);
        return std::sqrt(acc / len);
    };
    // The fade reaches the output only after the oversampler's latency, so time is counted from
    // there.
    const int start = switchAt + switching.getOsLatency();
    // One millisecond is 44 samples and holds five cycles of the treble, which is loud enough to
    // clip, so the reference residual is not zero in a window.
    const int window = int(0.001 * fs);
    for (double t : {0.015, 0.03, 0.06, 0.09})
    {
        const int from = start + int(t * fs) - window / 2;
        // Dividing by the unswitched clipper's residual over the same samples cancels the signal's
        // own shape and leaves the fade. Expected shares are about 0.61, 0.37, 0.14 and 0.05, each
        // with 5 % relative tolerance.
        const double share =
            residualRms(outB, deltaB, from, window) / residualRms(outA, deltaA, from, window);
        EXPECT_NEAR(share, std::exp(-t / 0.03), 0.05 * std::exp(-t / 0.03)) << "t " << t;
    }
    // Nearly one second after the switch, some 33 time constants, only rounding error may remain.
    const int late = in.size() - window;
    EXPECT_LT(residualRms(outB, deltaB, late, window), 1.0e-5);
}

//==============================================================================
TEST(Clipper, SameOutputWhateverTheBlockSizes)
{
    // Controls held, then controls that glide: ceiling, punch, mode and focus change at
    // the same sample in every run, and the focus falls through the point where the
    // narrowing stops (1e-7) in the second stretch.
    struct Stretch
    {
        double seconds;
        float ceiling, punch, outputMode, focus;
    };
    const std::vector<Stretch> held = {{0.4, -1.0f, 30.0f, 0.0f, 60.0f}};
    const std::vector<Stretch> gliding = {
        {0.1, -1.0f, 30.0f, 0.0f, 60.0f}, {0.6, -4.0f, 80.0f, 0.0f, 0.0f}, {0.1, -0.5f, 0.0f, 1.0f, 100.0f}};
    for (const auto* stretches : {&held, &gliding})
        for (double fs : {44100.0, 96000.0})
        {
            int total = 0;
            // Each length is cut to whole samples before adding, just as in the run below, so the
            // stretches fill the buffer exactly.
            for (const auto& s : *stretches)
                total += int(s.seconds * fs);
            const Stereo in = pinkFullScale(total, 7).scaled(2.0);
            auto run = [&](int maxBlock, const std::vector<int>& blocks)
            {
                const juce::ScopedNoDenormals noDenormals;
                LiteSplitClipper clipper;
                const Stretch& first = stretches->front();
                prepareClipper(clipper, fs, maxBlock, first.ceiling, first.punch, first.outputMode,
                               first.focus);
                ClipRun result;
                result.out = in;
                result.delta = Stereo(total);
                int from = 0;
                for (const auto& s : *stretches)
                {
                    // Called at the first sample of a stretch whatever the block sizes, so every
                    // run sees the change at the same place.
                    setKnobs(clipper, s.ceiling, s.punch, s.outputMode, s.focus);
                    const int length = int(s.seconds * fs);
                    forEachBlock(length, blocks,
                                 [&](int start, int len)
                                 {
                                     const int at = from + start;
                                     clipper.process(
                                         result.out.left.data() + at, result.out.right.data() + at, len,
                                         result.delta.left.data() + at, result.delta.right.data() + at);
                                 });
                    from += length;
                }
                return result;
            };
            const ClipRun whole = run(8192, {8192});
            const ClipRun pieces = run(8192, {1, 7, 64, 333, 1000, 8192, 2});
            // Prepared for 64 samples but handed blocks of up to 8192, so the clipper has to
            // divide them itself.
            const ClipRun subBlocks = run(64, {8192});
            for (const ClipRun* other : {&pieces, &subBlocks})
            {
                // Compared for exact equality: smoothing or detection that advanced once per block
                // instead of per sample would show up here.
                EXPECT_EQ(whole.out.left, other->out.left) << fs << " stretches " << stretches->size();
                EXPECT_EQ(whole.out.right, other->out.right) << fs << " stretches " << stretches->size();
                EXPECT_EQ(whole.delta.left, other->delta.left) << fs << " stretches " << stretches->size();
            }
        }
}

TEST(Clipper, ResetClearsAllHistory)
{
    const double fs = 48000.0;
    LiteSplitClipper clipper;
    prepareClipper(clipper, fs, 256);
    // Drives the clipper hard so that its filters, delays and envelopes hold something to clear.
    // Silence must then give exact zeros, so any leftover sample fails the test.
    runClipper(clipper, pinkFullScale(int(0.2 * fs), 3).scaled(4.0), {256});
    clipper.reset();
    const ClipRun run = runClipper(clipper, Stereo(4096), {256});
    EXPECT_EQ(run.out.peak(), 0.0);
    EXPECT_EQ(run.delta.peak(), 0.0);
    EXPECT_EQ(run.lastLowDb, 0.0f);
    EXPECT_EQ(run.lastHighDb, 0.0f);
}

TEST(Clipper, PassesBlocksUntilPrepared)
{
    LiteSplitClipper clipper;
    const Stereo in = pinkFullScale(512, 5).scaled(3.0);
    Stereo out = in;
    // Before prepare() the input must come back unchanged although it is loud enough to clip, and
    // null band-sum pointers are accepted.
    clipper.process(out.left.data(), out.right.data(), out.size(), nullptr, nullptr);
    EXPECT_EQ(out.left, in.left);
    EXPECT_EQ(out.right, in.right);
}

TEST(Clipper, HugeFiniteInputStaysFiniteAtEveryRate)
{
    for (double fs : {22050.0, 44100.0, 96000.0, 192000.0, 384000.0})
    {
        LiteSplitClipper clipper;
        prepareClipper(clipper, fs, 1024);
        // The same clipper takes both gains without a reset, so the louder run starts from the
        // state the first one left behind.
        for (double gain : {1.0e2, 1.0e4})
        {
            const ClipRun run = runClipper(clipper, pinkFullScale(8192, 11).scaled(gain), {1024});
            for (int i = 0; i < run.out.size(); ++i)
            {
                ASSERT_TRUE(std::isfinite(run.out.left[(size_t)i]) &&
                            std::isfinite(run.out.right[(size_t)i]));
            }
            // The residual's round trip through the oversampler is not perfectly flat, so
            // far above the ceiling a few percent of the overshoot is left for the limiter.
            EXPECT_LT(run.out.peak(), 0.05 * gain + 2.0) << fs << " " << gain;
        }
    }
}
