// The LOUD stages against their plain per-sample forms (LoudOracles.h): the block-wise,
// vectorised clipper, limiter and probe must give the same output within rounding whatever
// the block sizes, down to the frame where a peak enters and leaves the limiter's window.
#include "LoudOracles.h"
#include "LoudTestSupport.h"

#include <gtest/gtest.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <numeric>

using namespace loudtest;

namespace
{
// The per-sample reference render together with its gain trace, from which the gain reading of a
// block of any length can be worked out.
struct OracleRun
{
    Stereo out;
    std::vector<float> effective; // effective gain of every frame
};

// Feeds the limiter frame by frame, in place on a copy of the input. The limiter's state carries
// on from where the caller left it, so a fresh render needs a fresh limiter. The default of -1
// matches no frame and means no switch.
OracleRun runOracle(loudoracle::Limiter& limiter, const Stereo& in, int switchToPreMasterAt = -1)
{
    OracleRun run{in, std::vector<float>((size_t)in.size())};
    for (int i = 0; i < in.size(); ++i)
    {
        // The mode changes before the frame is processed, so that frame is the first to move
        // towards the new target. runBlocks() has to switch at the same frame.
        if (i == switchToPreMasterAt)
            limiter.setClient(false);
        limiter.process(run.out.left[(size_t)i], run.out.right[(size_t)i]);
        run.effective[(size_t)i] = limiter.lastEffectiveGain;
    }
    return run;
}

struct BlockRun
{
    Stereo out;
    // A block cut at the switch leaves two entries here, so the ends rise without gaps and the
    // next entry starts where the last one ended.
    std::vector<std::pair<int, float>> blockDb; // (block end, gain reading) per block
};

// Renders the same input through a newly made LiteMaximizer in the given block sizes and notes its
// gain reading after each process() call.
BlockRun runBlocks(double fs, float ceiling, bool truePeak, const Stereo& in, const std::vector<int>& blocks,
                   int switchToPreMasterAt = -1)
{
    const juce::ScopedNoDenormals noDenormals;
    LiteMaximizer limiter;
    setKnobs(limiter, ceiling, truePeak ? 0.0f : 1.0f, 0.0f);
    // Prepared for 8192 frames, more than the longest block used in this file (4096).
    limiter.prepare(fs, 8192);
    BlockRun run{in, {}};
    const auto process = [&](int start, int len)
    {
        limiter.process(run.out.left.data() + start, run.out.right.data() + start, len);
        run.blockDb.emplace_back(start + len, limiter.getReadings().gainDb);
    };
    forEachBlock(in.size(), blocks,
                 [&](int start, int len)
                 {
                     // The block that holds the switch is cut there, as the host's automation would.
                     if (start < switchToPreMasterAt && switchToPreMasterAt < start + len)
                     {
                         // For example, 0.25 s at 44.1 kHz is 11025 frames with the switch at
                         // 7350. The 4096 block that starts at 4096 becomes 3254 frames up to 7350
                         // and then 842 more up to 8192.
                         process(start, switchToPreMasterAt - start);
                         len -= switchToPreMasterAt - start;
                         start = switchToPreMasterAt;
                     }
                     // Reached both after a cut and when a block happens to begin on the switch.
                     // With the default of -1 neither test is true and the knobs stay as they
                     // were.
                     if (start == switchToPreMasterAt)
                         setKnobs(limiter, ceiling, truePeak ? 0.0f : 1.0f, 1.0f);
                     process(start, len);
                 });
    return run;
}

// The largest sample difference over both channels, with the frame where it first occurs. When the
// renders are identical, where is left as the caller set it. b must be at least as long as a.
double largestDifference(const Stereo& a, const Stereo& b, int* where = nullptr)
{
    double worst = 0.0;
    for (int i = 0; i < a.size(); ++i)
    {
        const double d = std::max(std::fabs((double)a.left[(size_t)i] - b.left[(size_t)i]),
                                  std::fabs((double)a.right[(size_t)i] - b.right[(size_t)i]));
        if (d > worst)
        {
            worst = d;
            if (where != nullptr)
                *where = i;
        }
    }
    return worst;
}

/** A 0.3 tone with +18 dB spikes: alone, in pairs closer than the window, and exactly a
    window's length and one frame either side of it apart. */
Stereo spikes(double fs, int window)
{
    const int n = (int)(0.5 * fs);
    Stereo x(n);
    for (int i = 0; i < n; ++i)
    {
        x.left[(size_t)i] = (float)(0.3 * std::sin(2.0 * 3.14159265358979 * 997.0 * i / fs));
        x.right[(size_t)i] = (float)(0.25 * std::sin(2.0 * 3.14159265358979 * 613.0 * i / fs + 1.0));
    }
    int at = 500;
    // The first three gaps decide whether the second spike comes in before, as, or after the first
    // one drops out of the window; an error of one frame at either end changes the gain there.
    for (const int gap : {window - 1, window, window + 1, window / 3, 3 * window, 2 * window + 7, 17})
    {
        // Keeps both writes inside the signal. At 8 kHz (window 81, 4000 frames) the seven pairs
        // still fit, the last one at frames 3126 and 3143.
        if (at + gap + 2 >= n)
            break;
        // The pair is split between left and right, so it also checks that one channel's peak
        // turns down both.
        x.left[(size_t)at] = 2.5f;
        x.right[(size_t)(at + gap)] = -2.0f;
        // Four windows of plain tone separate the pairs, so the maximum has dropped the old spikes
        // before the next pair comes in.
        at += gap + 4 * window;
    }
    return x;
}
} // namespace

//==============================================================================
TEST(ProbeOracle, EveryBlockSizeGivesThePerFrameInterpolation)
{
    // One rate on each side of 88.2 kHz, where the probe goes from seven interpolated positions to
    // three.
    for (const double fs : {44100.0, 96000.0})
    {
        SCOPED_TRACE(fs);
        const Stereo in = pinkFullScale(6000, 21);
        // Two probes, because each shifts its input through its own 64-frame window; sharing one
        // would push every frame twice.
        loudoracle::Probe oracle(fs), oracleSamples(fs);
        std::vector<float> expected((size_t)in.size()), expectedSample((size_t)in.size());
        for (size_t i = 0; i < (size_t)in.size(); ++i)
        {
            expected[i] = oracle.push(in.left[i], in.right[i]);
            expectedSample[i] = oracleSamples.pushSamplePeak(in.left[i], in.right[i]);
        }
        // Lengths around 8, where vectorised code passes from whole groups to leftovers. The 4096
        // block is followed by a shorter one of 1904, since the input has 6000 frames.
        for (const int block : {1, 7, 8, 9, 64, 511, 4096})
        {
            LiteMaxProbe probe, samplePeaks;
            probe.prepare(0, fs);
            samplePeaks.prepare(0, fs);
            std::vector<float> actual((size_t)in.size()), actualSample((size_t)in.size());
            forEachBlock(in.size(), {block},
                         [&](int start, int len)
                         {
                             probe.process(in.left.data() + start, in.right.data() + start,
                                           actual.data() + start, len);
                             samplePeaks.processSamplePeaks(in.left.data() + start, in.right.data() + start,
                                                            actualSample.data() + start, len);
                         });
            double worst = 0.0;
            for (size_t i = 0; i < actual.size(); ++i)
                worst = std::max(worst, std::fabs((double)actual[i] - expected[i]));
            // The interpolation is summed in double by the oracle, so a small tolerance is needed.
            // The sample peaks further down are just magnitudes and maxima of the same floats and
            // must match exactly.
            EXPECT_LT(worst, 1.0e-6) << "block " << block;
            EXPECT_EQ(actualSample, expectedSample) << "block " << block;
        }
    }
}

//==============================================================================
TEST(LimiterOracle, SlidingMaximumMatchesTheBruteForceWindowAtEveryBlockSize)
{
    // SAMPLE PEAK: the probe's sample peaks feed the window directly, so the output
    // matches the oracle to a float rounding or two unless a frame's window is off by
    // one at either end (an attack one frame early or late moves the gain by percent,
    // a release one frame early or late by 1e-4).
    for (const double fs : {48000.0, 8000.0})
    {
        SCOPED_TRACE(fs);
        loudoracle::Limiter oracle(fs, -0.3f, false, true);
        // lookahead + 13 is the oracle's own window length, so the spike gaps follow it at both
        // rates.
        const Stereo in = spikes(fs, oracle.lookahead + 13);
        const OracleRun expected = runOracle(oracle, in);

        std::vector<int> sizes(260);
        // Sizes 1 to 260 pass through both window lengths one by one, so blocks shorter than,
        // equal to and longer than the window are tried.
        std::iota(sizes.begin(), sizes.end(), 1);
        sizes.insert(sizes.end(), {511, 4096});
        for (const int block : sizes)
        {
            const BlockRun run = runBlocks(fs, -0.3f, false, in, {block});
            int where = 0;
            ASSERT_LT(largestDifference(run.out, expected.out, &where), 2.0e-7)
                << "block " << block << " at frame " << where;

            // The gain reading is the lowest effective gain of each block.
            int start = 0;
            for (const auto& [end, db] : run.blockDb)
            {
                // The range runs from the end of the previous block up to but not including this
                // one's, so start has to move on after the check.
                const float lowest =
                    *std::min_element(expected.effective.begin() + start, expected.effective.begin() + end);
                // Capping at 1 keeps the expected reading from rising above 0 dB.
                ASSERT_NEAR(db, 20.0f * std::log10(std::min(lowest, 1.0f)), 2.0e-5f)
                    << "block " << block << " ending " << end;
                start = end;
            }
        }
    }
}

//==============================================================================
struct OracleCase
{
    Material material;
    double fs;
};

class LimiterAgainstOracle : public ::testing::TestWithParam<OracleCase>
{
};

TEST_P(LimiterAgainstOracle, TruePeakOutputMatchesThePerSampleFormInAnyBlocks)
{
    // Driven 9 dB into a -1 dB ceiling, switched to Pre-master two thirds of the way in.
    const auto c = GetParam();
    // A factor of 2.8 is 8.9 dB.
    const Stereo in = material(c.material, c.fs, (int)(0.25 * c.fs)).scaled(2.8);
    const int switchAt = 2 * in.size() / 3;
    loudoracle::Limiter oracle(c.fs, -1.0f, true, true);
    // The reference is rendered once and then compared with each of the six block patterns, which
    // is also why the oracle must not be run again within the case.
    const OracleRun expected = runOracle(oracle, in, switchAt);

    for (const auto& blocks :
         std::vector<std::vector<int>>{{1}, {7}, {64}, {511}, {4096}, {129, 3, 1000, 64}})
    {
        const BlockRun run = runBlocks(c.fs, -1.0f, true, in, blocks, switchAt);
        int where = 0;
        // Wider than the sample peak test's 2.0e-7, since the band-limiting filter and the
        // interpolation each add rounding of their own.
        EXPECT_LT(largestDifference(run.out, expected.out, &where), 5.0e-6)
            << "first block " << blocks[0] << " at frame " << where;
    }
}

// Four rates by four materials, sixteen cases. The rates span both forms of the probe.
static std::vector<OracleCase> oracleCases()
{
    std::vector<OracleCase> cases;
    for (const double fs : {44100.0, 48000.0, 96000.0, 192000.0})
        for (const Material m : {Material::pink, Material::square, Material::clicks, Material::cymbal})
            cases.push_back({m, fs});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Materials, LimiterAgainstOracle, ::testing::ValuesIn(oracleCases()),
                         [](const ::testing::TestParamInfo<OracleCase>& c) {
                             return std::string(nameOf(c.param.material)) + "_" +
                                    std::to_string((int)c.param.fs);
                         });

//==============================================================================
struct ClipperCase
{
    // Becomes part of the test's name, so it may hold letters, digits and underscores only.
    const char* name;
    double fs;
    Material material;
    double gain;
    loudoracle::SplitClipper::Settings start, later; // later takes over half way through
};

class ClipperAgainstOracle : public ::testing::TestWithParam<ClipperCase>
{
};

TEST_P(ClipperAgainstOracle, OutputAndDepthsMatchThePerSampleFormInAnyBlocks)
{
    const auto& c = GetParam();
    const Stereo in = material(c.material, c.fs, (int)(0.3 * c.fs)).scaled(c.gain);
    const int changeAt = in.size() / 2;
    // The oracle takes the whole signal and the list of changes in one call. Its result also keeps
    // the clip ratios per oversampled sample, from which depthDb() gives the expected reading for
    // whatever blocks are tried.
    const auto expected =
        loudoracle::SplitClipper::run(c.fs, in.left, in.right, {{0, c.start}, {changeAt, c.later}});

    for (const auto& blocks :
         std::vector<std::vector<int>>{{1}, {7}, {64}, {511}, {4096}, {129, 3, 1000, 64}})
    {
        LiteSplitClipper clipper;
        const auto apply = [&](const loudoracle::SplitClipper::Settings& s)
        { setKnobs(clipper, s.ceiling, s.punch, s.outputMode, s.focus); };
        // Applied before prepare(), so the clipper starts at these settings. The oracle likewise
        // starts its smoothers on the first targets and does not glide to them.
        apply(c.start);
        clipper.prepare(c.fs, 4096);
        // Asserted before rendering: with another latency or factor the outputs would be shifted
        // against each other, and the sample comparison would say nothing useful.
        ASSERT_EQ(clipper.getOsLatency(), expected.latency);
        ASSERT_EQ(clipper.getOversamplingFactor(), expected.factor);

        Stereo out = in;
        double worstLow = 0.0, worstHigh = 0.0;
        const auto process = [&](int start, int len)
        {
            // True just once per render, since the caller cuts the blocks so that one of them
            // starts exactly at changeAt. The clipper then glides from that sample, as the oracle
            // does.
            if (start == changeAt)
                apply(c.later);
            clipper.process(out.left.data() + start, out.right.data() + start, len, nullptr, nullptr);
            // Readings belong to the latest process() call, so they are compared after each one
            // and the worst error is kept for the checks at the end.
            const auto [low, high] = expected.depthDb(start, start + len);
            worstLow = std::max(worstLow, std::fabs((double)clipper.getReadings().lowClipDb - low));
            worstHigh = std::max(worstHigh, std::fabs((double)clipper.getReadings().highClipDb - high));
        };
        forEachBlock(in.size(), blocks,
                     [&](int start, int len)
                     {
                         // The block holding the change is cut there, as a host's automation would.
                         if (start < changeAt && changeAt < start + len)
                         {
                             process(start, changeAt - start);
                             process(changeAt, start + len - changeAt);
                         }
                         else
                         {
                             process(start, len);
                         }
                     });

        Stereo reference(in.size());
        reference.left = expected.left;
        reference.right = expected.right;
        int where = 0;
        EXPECT_LT(largestDifference(out, reference, &where), 5.0e-6)
            << "first block " << blocks[0] << " at " << where;
        // In decibels, unlike the sample difference above.
        EXPECT_LT(worstLow, 1.0e-4) << "first block " << blocks[0];
        EXPECT_LT(worstHigh, 1.0e-4) << "first block " << blocks[0];
    }
}

using Settings = loudoracle::SplitClipper::Settings;
INSTANTIATE_TEST_SUITE_P(
    Cases, ClipperAgainstOracle,
    ::testing::Values(
        // Hot programme at the defaults, then the ceiling lowered and GLUE (the bass ceiling) moved.
        ClipperCase{"PinkHot48k", 48000.0, Material::pink, 2.5, Settings{},
                    Settings{-2.0f, 100.0f, 0.0f, 0.0f}},
        ClipperCase{"SquareHot44k", 44100.0, Material::square, 2.0, Settings{},
                    Settings{-1.0f, 0.0f, 0.0f, 0.0f}},
        // FOCUS gliding in, and out to Pre-master.
        ClipperCase{"SweepFocus96k", 96000.0, Material::sweep, 2.0, Settings{-0.3f, 50.0f, 0.0f, 0.0f},
                    Settings{-0.3f, 50.0f, 0.0f, 100.0f}},
        ClipperCase{"CymbalPreMaster176k", 176400.0, Material::cymbal, 3.0,
                    Settings{-0.3f, 50.0f, 0.0f, 60.0f}, Settings{-0.3f, 50.0f, 1.0f, 60.0f}},
        ClipperCase{"ClicksAt192k", 192000.0, Material::clicks, 2.0, Settings{},
                    Settings{0.0f, 30.0f, 0.0f, 20.0f}}),
    [](const auto& c) { return std::string(c.param.name); });

// The bass guard needs bass far above the highs, with highs loud enough to leave the low band
// little room: a hot 50 Hz tone with a quieter bright tone on top.
TEST(ClipperAgainstOracle, BassGuardMatchesThePerSampleForm)
{
    const double fs = 48000.0;
    Stereo hot((int)(0.4 * fs));
    for (int i = 0; i < hot.size(); ++i)
    {
        const double t = i / fs;
        // The amplitudes put the bass about 13 dB above the treble in power (1.6 against 0.35),
        // past the 12 dB at which the guard acts in full. Lowering the bass or raising the treble
        // would leave it only partly engaged.
        const float bass = (float)(1.6 * std::sin(2.0 * 3.14159265358979 * 50.0 * t));
        const float treble = (float)(0.35 * std::sin(2.0 * 3.14159265358979 * 3000.0 * t));
        hot.left[(size_t)i] = bass + treble;
        // The treble changes sign on the right, so the bass is common to both channels while the
        // treble is pure side.
        hot.right[(size_t)i] = bass - treble;
    }
    const auto expected = loudoracle::SplitClipper::run(fs, hot.left, hot.right, {{0, Settings{}}});
    for (const int block : {1, 7, 64, 511, 4096})
    {
        LiteSplitClipper clipper;
        // Written out here, while the oracle above takes a default Settings{}. The two must
        // describe the same knobs, or the renders part company.
        setKnobs(clipper, -0.3f, 50.0f, 0.0f, 0.0f);
        clipper.prepare(fs, 4096);
        Stereo out = hot;
        forEachBlock(
            hot.size(), {block},
            [&](int start, int len)
            { clipper.process(out.left.data() + start, out.right.data() + start, len, nullptr, nullptr); });
        Stereo reference(hot.size());
        reference.left = expected.left;
        reference.right = expected.right;
        int where = 0;
        EXPECT_LT(largestDifference(out, reference, &where), 5.0e-6)
            << "blocks of " << block << " at " << where;
    }
}
