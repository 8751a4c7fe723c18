// The LOUD section through the processor, set up as a host would.
#include "HardMaterialCases.h"
#include "ProcessorRig.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

using namespace loudtest;

namespace
{
// Returns the index of the largest magnitude. The comparison is strict, so the first of several
// equal peaks wins, and an empty vector gives 0.
int argmaxAbs(const std::vector<float>& x)
{
    int best = 0;
    for (int i = 1; i < (int)x.size(); ++i)
        if (std::fabs(x[(size_t)i]) > std::fabs(x[(size_t)best]))
            best = i;
    return best;
}

int expectedLookahead(double fs)
{
    // Three milliseconds rounded up to whole frames, plus 44 frames. At 44.1 kHz that is 132.3, so
    // 133 + 44 = 177; at 48 kHz it is 144 + 44 = 188.
    return (int)std::ceil(fs * 3.0 / 1000.0) + 44;
}

// Reads the latency off a JUCE oversampler built here with the same number of stages, so no
// latency figure has to be kept in the test. Order 3 is 8x below 88.2 kHz, order 2 is 4x below
// 176.4 kHz, and order 1 is 2x from there up.
int stockOversamplerLatency(double fs)
{
    const size_t order = fs < 88200.0 ? 3 : (fs < 176400.0 ? 2 : 1);
    // The last argument asks for whole-sample latency, so the rounding below only turns a float
    // that already holds an integer into an int.
    juce::dsp::Oversampling<float> stock(
        2, order, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, false, true);
    stock.initProcessing(512);
    return (int)std::lround(stock.getLatencyInSamples());
}
} // namespace

//==============================================================================
TEST(LoudLatency, ReportedLatencyIsTheOversamplerPlusTheLookahead)
{
    for (double fs : {44100.0, 48000.0, 96000.0, 192000.0})
    {
        ProcessorRig rig(fs, 512);
        rig.prepare();
        EXPECT_EQ(rig.processor.getLatencySamples(), expectedLookahead(fs) + stockOversamplerLatency(fs))
            << fs;
    }
    // The sum is written out once with the literal 177, so a mistake in expectedLookahead() cannot
    // hide by matching the same mistake in the processor.
    ProcessorRig rig(44100.0, 512);
    rig.prepare();
    EXPECT_EQ(rig.processor.getLatencySamples(), 177 + stockOversamplerLatency(44100.0));
}

// Client with true peak is left out of the modes, because there the master leaves band-limited
// (LoudDelta compares it with referenceBandLimit) and would not equal the plain band sum checked
// here.
TEST(LoudLatency, AnImpulseLeavesExactlyLSamplesLaterInEveryMode)
{
    struct Mode
    {
        float outputMode, ceilingMode;
        const char* what;
    };
    const double fs = 44100.0;
    for (const Mode m :
         {Mode{1.0f, 0.0f, "Pre-master, true peak"}, Mode{1.0f, 1.0f, "Pre-master, sample peak"},
          Mode{0.0f, 1.0f, "Client, sample peak"}})
    {
        ProcessorRig rig(fs, 256);
        rig.quietBus();
        rig.set("outputMode", m.outputMode);
        rig.set("ceilingMode", m.ceilingMode);
        rig.prepare();
        // Read after prepare(), with the modes already set, so it is the latency of the mode under
        // test.
        const int L = rig.processor.getLatencySamples();

        Stereo in(6000);
        const int at = 1000;
        // Opposite signs make the impulse pure side signal with no mid, so a processor that mixed
        // the channels together would lose it. At 0.25 it is about 12 dB below full scale.
        in.left[(size_t)at] = 0.25f;
        in.right[(size_t)at] = -0.25f;
        const Stereo out = rig.run(in, 256);
        EXPECT_EQ(argmaxAbs(out.left), at + L) << m.what;
        EXPECT_EQ(argmaxAbs(out.right), at + L) << m.what;

        // What leaves is the 120 Hz all-pass band sum of the impulse, L samples late.
        const Stereo expected = referenceBandSum(in, fs, 0.0).delayed(L);
        // The peak position alone would miss a changed shape or level, so the whole left channel
        // is compared too, including the stretch before the impulse arrives.
        double worst = 0.0;
        for (int i = 0; i < in.size(); ++i)
            worst = std::max(worst, std::fabs((double)out.left[(size_t)i] - expected.left[(size_t)i]));
        EXPECT_LT(worst, 1.0e-4) << m.what;
    }
}

//==============================================================================
class LoudOnHardMaterial : public HardMaterialTest
{
protected:
    /** The material through the whole processor at one setting, in blocks of 512. */
    Stereo throughProcessor(const Stereo& in, const Setting& s, bool samplePeakMode) const
    {
        // A new rig for each call, so no filter, limiter or meter state passes from one setting to
        // the next.
        ProcessorRig rig(GetParam().fs, 512);
        rig.set("ceiling", s.ceiling);
        rig.set("loudness", s.loudness);
        if (samplePeakMode)
            rig.set("ceilingMode", 1.0f);
        rig.prepare();
        return rig.run(in, 512);
    }
};

TEST_P(LoudOnHardMaterial, TruePeakStaysUnderTheCeilingThroughTheProcessor)
{
    const Stereo in = input();
    // The three settings are rendered from the same input; expectUnderTheCeiling() checks both the
    // sample peak and the interpolated peak of each.
    for (const Setting s : settings)
        expectUnderTheCeiling(throughProcessor(in, s, false), s);
}

TEST_P(LoudOnHardMaterial, SamplePeakHoldsEverySampleThroughTheProcessor)
{
    const Stereo in = input();
    for (const Setting s : settings)
    {
        const Stereo out = throughProcessor(in, s, true);
        // In this mode the limiter's threshold lies 0.01 dB under the ceiling with no further
        // allowance. For a ceiling of 0 dB the bound is 10^(-0.01/20), about 0.99885. The factor
        // 4.0e-7 leaves room for a few float roundings and no more.
        EXPECT_LE(out.peak(), dbToGain(s.ceiling - 0.01) * (1.0 + 4.0e-7)) << s.ceiling << " " << s.loudness;
    }
}

// The generated name joins material and rate, which keeps the names distinct; GoogleTest rejects
// duplicates within a suite.
INSTANTIATE_TEST_SUITE_P(Materials, LoudOnHardMaterial, ::testing::ValuesIn(chainCases()), chainCaseName);

// At the high rates (the oversampler down to 4x and 2x, the probe down to three positions)
// the hardest material: square waves, clicks and bright noise, through the processor.
// The output's true peak is read by the test support's own 16x interpolation.
class LoudOnHardMaterialAtHighRates : public ::testing::TestWithParam<ChainCase>
{
};

TEST_P(LoudOnHardMaterialAtHighRates, TruePeakStaysUnderTheCeiling)
{
    const auto c = GetParam();
    // Short signals, because the 16x interpolation grows costly at these rates: at 192 kHz this is
    // about 11520 frames of material and 3840 of silence. The silence lets the delayed tail come
    // out before the render stops.
    const Stereo in = withSilence(material(c.material, c.fs, int(0.06 * c.fs)), int(0.02 * c.fs));
    struct Setting
    {
        float ceiling, loudness;
    };
    // The same three pairs as HardMaterialTest::settings. This fixture does not derive from that
    // class, so a change to one list has to be made in the other by hand.
    for (const Setting s : {Setting{-0.3f, 0.0f}, Setting{0.0f, 12.0f}, Setting{-2.0f, 6.0f}})
    {
        ProcessorRig rig(c.fs, 512);
        rig.set("ceiling", s.ceiling);
        rig.set("loudness", s.loudness);
        rig.prepare();
        const Stereo out = rig.run(in, 512);
        // The channels are measured separately, so a failure names the side; the pointer
        // comparison in the message tells them apart.
        for (const auto* channel : {&out.left, &out.right})
            EXPECT_LE(testsignals::toDb(testsignals::truePeak(*channel)), s.ceiling)
                << s.ceiling << " dB, +" << s.loudness << " dB, "
                << (channel == &out.left ? "left" : "right");
    }
}

static std::vector<ChainCase> highRateCases()
{
    // Three rates by three materials give nine cases.
    std::vector<ChainCase> cases;
    for (double fs : {88200.0, 176400.0, 192000.0})
        for (Material m : {Material::square, Material::clicks, Material::cymbal})
            cases.push_back({m, fs});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Materials, LoudOnHardMaterialAtHighRates, ::testing::ValuesIn(highRateCases()),
                         chainCaseName);

//==============================================================================
class LoudDelta : public ::testing::TestWithParam<float>
{
};

TEST_P(LoudDelta, OutputPlusDeltaIsTheBandLimitedBandSumAndTheMetersSeeTheMaster)
{
    // A: the master, B: the same with DELTA listen, C: Pre-master, whose output is the
    // delayed band sum itself. With the drive at unity all three see the same BUS output.
    const float ceilingMode = GetParam();
    const double fs = 44100.0;
    // One second of pink noise raised by 6 dB, hot enough for the ceiling to take away something
    // measurable.
    const Stereo in = pinkFullScale(int(1.0 * fs), 31).scaled(2.0);
    auto makeRig = [&](float outputMode)
    {
        auto rig = std::make_unique<ProcessorRig>(fs, 512);
        rig->set("ceilingMode", ceilingMode);
        rig->set("outputMode", outputMode);
        rig->prepare();
        return rig;
    };
    auto a = makeRig(0.0f), b = makeRig(0.0f), c = makeRig(1.0f);
    // Set after prepare() but before the first block, so the whole of B's output is the delta and
    // no change-over falls inside the comparison.
    b->processor.deltaListen.store(true);
    const Stereo master = a->run(in, 512);
    const Stereo delta = b->run(in, 512);
    const Stereo bandSum = c->run(in, 512);
    // In true peak mode the master is made from the band-limited signal, so master plus delta
    // gives back the band-limited sum. In sample peak mode no such filter is in the path and the
    // plain sum is expected.
    const Stereo expected = ceilingMode < 0.5f ? referenceBandLimit(bandSum, fs) : bandSum;

    double worst = 0.0, removed = 0.0;
    for (int i = 0; i < in.size(); ++i)
    {
        // The sum is formed in double, so adding the two renders brings no float rounding of its
        // own into the error.
        worst = std::max(worst, std::fabs((double)master.left[(size_t)i] + delta.left[(size_t)i] -
                                          expected.left[(size_t)i]));
        worst = std::max(worst, std::fabs((double)master.right[(size_t)i] + delta.right[(size_t)i] -
                                          expected.right[(size_t)i]));
        removed = std::max(removed, (double)std::fabs(delta.left[(size_t)i]));
    }
    EXPECT_LT(worst, 2.0e-5);
    // Without this check a processor that left the signal alone would pass: its delta would be
    // zero and its master would equal the expected sum.
    EXPECT_GT(removed, 0.1) << "the master must have been clipped and limited";

    const auto& pa = a->processor.published;
    const auto& pb = b->processor.published;
    // Exact equality is intended. Both rigs had the same input and settings, so a difference means
    // a meter reads what is being listened to and not the master.
    EXPECT_EQ(pa.truePeakMaxDb.load(), pb.truePeakMaxDb.load());
    EXPECT_EQ(pa.outputShortTermLufs.load(), pb.outputShortTermLufs.load());
    EXPECT_EQ(pa.outputIntegratedLufs.load(), pb.outputIntegratedLufs.load());
    EXPECT_EQ(pa.oversCount.load(), pb.oversCount.load());
    EXPECT_EQ(pa.limiterDeepestDb.load(), pb.limiterDeepestDb.load());
    // Checked for true peak only, since in sample peak mode the waveform between samples may rise
    // above the ceiling. The limit is the -0.3 dB ceiling plus 0.01 dB for the meter.
    if (ceilingMode < 0.5f)
    {
        EXPECT_LE(pa.truePeakMaxDb.load(), -0.29f);
    }
}

INSTANTIATE_TEST_SUITE_P(CeilingModes, LoudDelta, ::testing::Values(0.0f, 1.0f));

//==============================================================================
TEST(LoudModes, ClientToPreMasterFadesOutWithoutMovingTheLatency)
{
    const double fs = 48000.0;
    const int block = 96;
    // Frame 9600, or 0.2 s. It has to be a multiple of the block, because the loop below makes the
    // change only when a block starts exactly there. Of the 0.8 s of input, 0.6 s remain for the
    // fade.
    const int switchAt = 100 * block;
    const Stereo in = pinkFullScale(int(0.8 * fs), 5).scaled(2.5);
    auto makeRig = [&](float outputMode)
    {
        auto rig = std::make_unique<ProcessorRig>(fs, block);
        // Sample peak mode keeps the band-limiting filter out of the master, so client and
        // pre-master renders differ by clipping and gain alone.
        rig->set("ceilingMode", 1.0f);
        rig->set("outputMode", outputMode);
        rig->prepare();
        return rig;
    };
    auto client = makeRig(0.0f), switching = makeRig(0.0f), preMaster = makeRig(1.0f);
    const int latency = client->processor.getLatencySamples();
    EXPECT_EQ(preMaster->processor.getLatencySamples(), latency);

    const Stereo a = client->run(in, block);
    const Stereo c = preMaster->run(in, block);
    Stereo b = in;
    juce::MidiBuffer midi;
    forEachBlock(in.size(), {block},
                 [&](int start, int len)
                 {
                     if (start == switchAt)
                         switching->set("outputMode", 1.0f);
                     float* channels[2] = {b.left.data() + start, b.right.data() + start};
                     // The buffer refers to b's own storage, so processBlock() renders in place
                     // and b ends up holding the output.
                     juce::AudioBuffer<float> view(channels, 2, len);
                     switching->processor.processBlock(view, midi);
                 });
    EXPECT_EQ(switching->processor.getLatencySamples(), latency);

    auto differenceRms = [](const Stereo& x, const Stereo& y, int from, int len)
    {
        double acc = 0.0;
        for (int i = from; i < from + len; ++i)
            acc += std::pow((double)x.left[(size_t)i] - y.left[(size_t)i], 2.0);
        return std::sqrt(acc / len);
    };
    // Clipping and limiting both fade with 30 ms (the limiter takes up some of what the
    // fading clipper lets through, so the pair is a little slower), gone after 0.5 s.
    const int window = int(0.004 * fs);
    const int at30 = switchAt + int(0.03 * fs) - window / 2;
    // Dividing by the full client to pre-master difference over the same window removes the level
    // of the programme and leaves the share still to fade. A single 30 ms fade would leave 0.37 at
    // 30 ms and 0.02 at 120 ms; the bounds are set wide around that.
    const double share = differenceRms(b, c, at30, window) / differenceRms(a, c, at30, window);
    EXPECT_GT(share, 0.2);
    EXPECT_LT(share, 0.8);
    const int at120 = switchAt + int(0.12 * fs) - window / 2;
    EXPECT_LT(differenceRms(b, c, at120, window) / differenceRms(a, c, at120, window), 0.1);
    const int late = switchAt + int(0.5 * fs);
    EXPECT_LT(differenceRms(b, c, late, in.size() - late), 1.0e-5);
    EXPECT_EQ(switching->processor.published.limiterDeepestDb.load(),
              client->processor.published.limiterDeepestDb.load());
}

//==============================================================================
TEST(LoudStability, AnyInputAtAnyRateAndBlockSizeStaysFiniteAndUnderTheCeiling)
{
    for (double fs : {22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 384000.0})
    {
        // Prepared for 4096 frames while the run below also sends 5000 and 8192, so blocks longer
        // than announced are covered as well.
        ProcessorRig rig(fs, 4096);
        rig.set("loudness", 24.0f);
        rig.set("postClipGain", 9.0f);
        rig.prepare();

        Stereo in = pinkFullScale(int(0.15 * fs), 17).scaled(8.0);
        const float extremes[] = {FLT_MAX,
                                  -FLT_MAX,
                                  1.0e30f,
                                  -1.0e30f,
                                  1.0e-40f,
                                  -1.0e-40f,
                                  std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(),
                                  std::numeric_limits<float>::quiet_NaN()};
        int k = 0;
        // The extremes land 997 frames apart. The right channel is filled from the end backwards
        // and four places further on in the list, so the two sides meet different values at
        // different times.
        for (int i = 100; i < in.size(); i += 997, ++k)
        {
            in.left[(size_t)i] = extremes[k % 9];
            in.right[(size_t)(in.size() - 1 - i)] = extremes[(k + 4) % 9];
        }
        // An eighth of the signal, nearly 19 ms, is held at the largest float, so the followers
        // and filters face a long overload and not just single frames.
        for (int i = in.size() / 2; i < in.size() / 2 + in.size() / 8; ++i)
            in.left[(size_t)i] = FLT_MAX;

        const Stereo out = rig.run(in, {1, 13, 4096, 5000, 8192, 2});
        // Tested before the peak, because a NaN compares false and could slip through a maximum.
        for (int i = 0; i < out.size(); ++i)
            ASSERT_TRUE(std::isfinite(out.left[(size_t)i]) && std::isfinite(out.right[(size_t)i]))
                << fs << " at " << i;
        // The ceiling is not set in this test, so -0.3 is its default. The limiter aims 0.15 dB
        // lower and may exceed that by a factor of 1.0059 (0.05 dB), which puts the bound near
        // -0.40 dB, or 0.955.
        EXPECT_LE(out.peak(), 1.0059 * dbToGain(-0.3 - 0.15) * (1.0 + 1.0e-6)) << fs;
    }
}

TEST(LoudStability, SameOutputWhateverTheHostBlockSizes)
{
    const double fs = 48000.0;
    const Stereo in = pinkFullScale(int(0.5 * fs), 41).scaled(2.0);
    auto render = [&](const std::vector<int>& blocks)
    {
        ProcessorRig rig(fs, 8192);
        rig.set("loudness", 6.0f);
        rig.prepare();
        return rig.run(in, blocks);
    };
    const Stereo whole = render({8192});
    for (const auto& blocks : {std::vector<int>{1}, std::vector<int>{2, 3, 17, 64, 500, 1024, 8192, 7}})
    {
        const Stereo pieces = render(blocks);
        // Bit for bit, not within a tolerance: a smoother or counter that restarted or was re-read
        // at block edges would show up here.
        EXPECT_EQ(whole.left, pieces.left);
        EXPECT_EQ(whole.right, pieces.right);
    }
}

TEST(LoudStability, NothingIsAllocatedWhileProcessing)
{
    for (float mode : {0.0f, 1.0f})
    {
        ProcessorRig rig(44100.0, 1024);
        rig.set("ceilingMode", mode);
        rig.set("loudness", 9.0f);
        rig.prepare();
        rig.processor.deltaListen.store(mode > 0.5f);
        // Counting starts after prepare(), where allocation is allowed. From here on the run
        // covers blocks beyond the prepared 1024 and, further down, a change of output mode.
        rig.countAllocations = true;
        rig.run(pinkFullScale(20000, 3), {1024, 1, 333, 3000});
        rig.set("outputMode", 1.0f);
        rig.run(pinkFullScale(5000, 4), 1024);
        EXPECT_EQ(rig.allocationsSeen, 0);
    }
}
