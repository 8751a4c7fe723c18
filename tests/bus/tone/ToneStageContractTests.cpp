/*
 * Puts three tone processors through one parameterised suite, so each test body runs once for each
 * of them. StageUnderTest holds and prepares all three and passes every block to the one selected.
 * The helper run() builds a fresh instance per call, so no filter or smoother state carries over
 * from one render to the next. The noise comes from fixed seeds, which is what lets two separate
 * renders be compared bit for bit.
 */
#include "ToneTestHelpers.h"

#include "dsp/bus/ClaritySafetyNets.h"
#include "dsp/bus/LiteSweetener.h"
#include "dsp/bus/LiteTranslator.h"
#include "support/AllocationCounter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>

using namespace tonetest;

// What every tone stage promises: finite output for finite input, the same output whatever
// the block sizes, and no allocation while processing.
namespace
{
enum class Stage
{
    sweetener,
    nets,
    translator
};

/** One stage at fixed controls that turn everything on. */
class StageUnderTest
{
public:
    StageUnderTest(Stage s, double fs) : stage(s)
    {
        // All three stages are prepared whichever one is chosen. The block size given here is what
        // they are told to expect, not a limit the tests keep to.
        constexpr int largestBlock = 8192;
        setTone(sweetener, 100.0f, 100.0f, 100.0f);
        sweetener.prepare(fs, largestBlock);
        nets.setClarity(1.0f);
        nets.prepare(fs, largestBlock);
        translator.setAmount(1.0f);
        translator.prepare(fs, largestBlock);
    }

    void process(float* l, float* r, int n)
    {
        switch (stage)
        {
        case Stage::sweetener:
            sweetener.process(l, r, n);
            break;
        case Stage::nets:
            nets.process(l, r, n);
            break;
        case Stage::translator:
            translator.process(l, r, n);
            break;
        }
    }

private:
    Stage stage;
    LiteSweetener sweetener;
    ClaritySafetyNets nets;
    LiteTranslator translator;
};

Stereo run(Stage stage, double fs, const Stereo& x, const std::vector<int>& blocks)
{
    // Holds the thread in flush-to-zero mode until the run returns, which matters for the signals
    // below that contain denormals.
    juce::ScopedNoDenormals noDenormals;
    auto s = std::make_unique<StageUnderTest>(stage, fs);
    return runInBlocks(x, blocks, [&](float* l, float* r, int n, int) { s->process(l, r, n); });
}

/** Programme that wakes every part of every stage: bass, low-mids, presence, sibilant bursts, decorrelated
 * side. */
Stereo busyProgramme(double fs, int n)
{
    // The noise drops by 20 dB halfway, from 0.2 to 0.02, so level-dependent parts see both a loud
    // and a quiet stretch. Taking n - n / 2 for the second piece keeps the total at n when n is
    // odd.
    const Signal mid =
        join({testsignals::pinkNoise(n / 2, 0.2, 31), testsignals::pinkNoise(n - n / 2, 0.02, 32)});
    Signal bursts = silence(n);
    // With n = 144000 the bursts start at 18000, 54000, 90000 and 126000. The loop condition keeps
    // each 4800-frame copy inside the buffer.
    for (int start = n / 8; start + 4800 < n; start += n / 4)
    {
        const Signal s = testsignals::sine(7000.0, fs, 4800, 0.5);
        std::copy(s.begin(), s.end(), bursts.begin() + start);
    }
    const Signal m =
        sum(sum(sum(mid, testsignals::sine(55.0, fs, n, 0.4)), testsignals::sine(320.0, fs, n, 0.3)), bursts);
    const Signal side = testsignals::pinkNoise(n, 0.05, 33);
    // Left is m + side and right is m - side, so half their sum gives back m and half their
    // difference gives back the side noise.
    return stereo(sum(m, side), sum(m, side, -1.0));
}

const char* name(Stage s)
{
    return s == Stage::sweetener ? "Sweetener" : s == Stage::nets ? "Nets" : "Translator";
}
} // namespace

class ToneStage : public ::testing::TestWithParam<Stage>
{
};

TEST_P(ToneStage, FiniteOutputForExtremeFiniteInput)
{
    const double fs = 44100.0;
    const int n = 44100;
    std::mt19937 rng(41);
    std::uniform_real_distribution<double> exponent(-40.0, 6.0), sign(-1.0, 1.0);
    Signal wild((size_t)n), squares((size_t)n), tiny((size_t)n);
    for (int i = 0; i < n; ++i)
    {
        // Magnitudes spread evenly over decades from 1e-40, which is already denormal as a float,
        // up to 1e6, with a random sign.
        wild[(size_t)i] = (float)(std::copysign(std::pow(10.0, exponent(rng)), sign(rng)));
        squares[(size_t)i] = (i / 37) % 2 ? 1.0e6f : -1.0e6f;
        // Alternating multiples 0 to 6 of the smallest float denormal, so every seventh sample is
        // a zero.
        tiny[(size_t)i] = (i % 2 ? 1.0f : -1.0f) * std::numeric_limits<float>::denorm_min() * (float)(i % 7);
    }
    Signal impulses = silence(n);
    for (int i = 0; i < n; i += 4410)
        impulses[(size_t)i] = 64.0f;

    for (const Stereo& x :
         {stereo(wild, squares), mono(squares), stereo(tiny, impulses), stereo(impulses, wild),
          stereo(testsignals::whiteNoise(n, 64.0, 42), testsignals::whiteNoise(n, 64.0, 43))})
    {
        const Stereo y = run(GetParam(), fs, x, {441});
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(std::isfinite(y.left[(size_t)i]) && std::isfinite(y.right[(size_t)i]))
                << "sample " << i;
    }
}

TEST_P(ToneStage, BlockSizesDoNotChangeTheOutput)
{
    const double fs = 48000.0;
    const Stereo x = busyProgramme(fs, 3 * 48000);
    // The reference asks for the whole programme as one block of 144000 frames, well above the
    // 8192 the stages were prepared with.
    const Stereo whole = run(GetParam(), fs, x, {x.size()});
    for (const std::vector<int>& blocks :
         std::vector<std::vector<int>>{{1}, {7}, {64}, {1000}, {8192}, {1, 8192, 3, 511, 2048, 17, 4096}})
    {
        const Stereo y = run(GetParam(), fs, x, blocks);
        EXPECT_TRUE(bitIdentical(y.left, whole.left)) << blocks.size() << " sizes from " << blocks[0];
        EXPECT_TRUE(bitIdentical(y.right, whole.right)) << blocks.size() << " sizes from " << blocks[0];
    }
}

TEST_P(ToneStage, ProcessDoesNotAllocate)
{
    const double fs = 96000.0;
    Stereo x = busyProgramme(fs, 96000);
    auto stage = std::make_unique<StageUnderTest>(GetParam(), fs);
    juce::ScopedNoDenormals noDenormals;
    // Counting starts only after the programme and the stage exist, so their own allocations stay
    // out of the result.
    const AllocationCounter allocations;
    for (int start = 0; start + 960 <= x.size(); start += 960)
        stage->process(x.left.data() + start, x.right.data() + start, 960);
    // One more call passes a null right channel, so that path is held to the same zero count.
    stage->process(x.left.data(), nullptr, 960);
    EXPECT_EQ(allocations.allocations(), 0);
}

INSTANTIATE_TEST_SUITE_P(All, ToneStage, ::testing::Values(Stage::sweetener, Stage::nets, Stage::translator),
                         [](const auto& c) { return std::string(name(c.param)); });
