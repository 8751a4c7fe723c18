// The stereo half-band oversampler against the framework's oversampler with the same
// stages and integer latency: same latency, same upsampled stream and same round trip
// up to float rounding, whatever the block size, and nothing left over after reset.
#include "LoudTestSupport.h"

#include "dsp/loud/HalfBandOversampler.h"
#include "dsp/loud/LiteSplitClipper.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <vector>

using loudtest::Stereo;

namespace
{
/** What the clipper does to the oversampled stream: a hard, wide-band nonlinearity. */
float shape(float x)
{
    return std::clamp(x, -0.5f, 0.5f);
}

// Both streams cover the whole input: up holds size * factor frames, down holds size frames.
struct Result
{
    Stereo up;   // the upsampled stream as handed out
    Stereo down; // shaped, then downsampled
};

// Neither prepares nor resets os, so filter history from an earlier run carries into this one; the
// reset test relies on that. The caller prepares os for blocks of at least blockSize frames.
Result runOurs(HalfBandOversampler& os, const Stereo& in, int blockSize)
{
    const int factor = os.getFactor();
    Result r{Stereo(in.size() * factor), Stereo(in.size())};
    for (int start = 0; start < in.size(); start += blockSize)
    {
        const int n = std::min(blockSize, in.size() - start);
        const auto channels = os.processUp(in.left.data() + start, in.right.data() + start, n);
        for (int i = 0; i < n * factor; ++i)
        {
            // Recorded before shaping, so up shows the upsampling filters alone. Positions scale
            // with the factor: at factor 2, the block starting at frame 512 lands at 1024.
            r.up.left[(size_t)(start * factor + i)] = channels[0][i];
            r.up.right[(size_t)(start * factor + i)] = channels[1][i];
            // Shaped in place: processDown is passed no oversampled data, so the change reaches it
            // through the memory these pointers refer to.
            channels[0][i] = shape(channels[0][i]);
            channels[1][i] = shape(channels[1][i]);
        }
        // The output buffers hold the input block before the call, matching the in-place blocks
        // that runStock hands to the framework.
        std::copy_n(in.left.data() + start, n, r.down.left.data() + start);
        std::copy_n(in.right.data() + start, n, r.down.right.data() + start);
        os.processDown(r.down.left.data() + start, r.down.right.data() + start, n);
    }
    return r;
}

// The reference run: builds a new framework oversampler on each call, so no state survives between
// runs, and reports its latency through the last argument.
Result runStock(double fs, const Stereo& in, int blockSize, float& latency)
{
    using Oversampling = juce::dsp::Oversampling<float>;
    Oversampling stock(2);
    stock.clearOversamplingStages();
    for (const auto& d : LiteSplitClipper::oversamplerStages(fs))
        stock.addOversamplingStage(Oversampling::filterHalfBandFIREquiripple, d.transitionUp, d.stopbandUpDb,
                                   d.transitionDown, d.stopbandDownDb);
    // The framework adds a fractional delay to make the total latency a whole number of samples;
    // without it the two streams could sit a fraction of a sample apart.
    stock.setUsingIntegerLatency(true);
    // Sizes the internal buffers, so no later block may be longer than blockSize; the last one may
    // be shorter.
    stock.initProcessing((size_t)blockSize);
    stock.reset();
    latency = stock.getLatencyInSamples();

    const int factor = (int)stock.getOversamplingFactor();
    // down starts as a copy of the input because the framework reads and writes the same block.
    Result r{Stereo(in.size() * factor), in};
    for (int start = 0; start < in.size(); start += blockSize)
    {
        const int n = std::min(blockSize, in.size() - start);
        float* io[2] = {r.down.left.data() + start, r.down.right.data() + start};
        juce::dsp::AudioBlock<float> block(io, 2, (size_t)n);
        // up refers to the oversampler's own buffer, so the setSample calls below change what
        // processSamplesDown filters.
        auto up = stock.processSamplesUp(block);
        for (int i = 0; i < n * factor; ++i)
        {
            r.up.left[(size_t)(start * factor + i)] = up.getSample(0, i);
            r.up.right[(size_t)(start * factor + i)] = up.getSample(1, i);
            up.setSample(0, i, shape(up.getSample(0, i)));
            up.setSample(1, i, shape(up.getSample(1, i)));
        }
        stock.processSamplesDown(block);
    }
    return r;
}

// Largest absolute difference over both channels, 0 for identical streams. The length comes from
// a, so b must be at least as long.
double maxDifference(const Stereo& a, const Stereo& b)
{
    double worst = 0.0;
    for (int i = 0; i < a.size(); ++i)
        worst = std::max({worst, std::fabs((double)a.left[(size_t)i] - b.left[(size_t)i]),
                          std::fabs((double)a.right[(size_t)i] - b.right[(size_t)i])});
    return worst;
}

enum class Signal
{
    noise,
    sweep,
    click
};

// The channels of the noise and the click differ, so swapped or mixed channels would show up in
// the comparisons.
Stereo signal(Signal kind, double fs, int n)
{
    switch (kind)
    {
    case Signal::noise:
    {
        Stereo s(n);
        s.left = testsignals::whiteNoise(n, 1.0, 11);
        s.right = testsignals::whiteNoise(n, 1.0, 12);
        return s;
    }
    case Signal::sweep:
        // Ends just under half the sample rate, for example at 23520 Hz for 48 kHz, so the sweep
        // also crosses the filters' transition band.
        return loudtest::logSweep(20.0, 0.49 * fs, fs, n);
    case Signal::click:
        break;
    }
    // Single-sample impulses of opposite sign, one frame apart: for n = 3000, left at frame 1000
    // and right at 1001.
    Stereo s(n);
    s.left[(size_t)n / 3] = 1.0f;
    s.right[(size_t)n / 3 + 1] = -1.0f;
    return s;
}

const char* nameOf(Signal kind)
{
    return kind == Signal::noise ? "noise" : (kind == Signal::sweep ? "sweep" : "click");
}
} // namespace

//==============================================================================
TEST(HalfBandOversampler, MatchesTheFrameworkOversampler)
{
    // Float rounding only: the sums run in the same order, but fused multiply-adds
    // may round differently.
    constexpr double tolerance = 2.0e-6;
    for (const double fs : {44100.0, 48000.0, 96000.0, 192000.0})
        for (const Signal kind : {Signal::noise, Signal::sweep, Signal::click})
        {
            // 3000 frames in blocks of 512 make five full blocks and a last one of 440, so a
            // partial block is covered too.
            const Stereo in = signal(kind, fs, 3000);
            HalfBandOversampler ours;
            ours.prepare(LiteSplitClipper::oversamplerStages(fs), 512);
            float stockLatency = 0.0f;
            const Result expected = runStock(fs, in, 512, stockLatency);
            const Result actual = runOurs(ours, in, 512);

            SCOPED_TRACE(testing::Message() << fs << " Hz, " << nameOf(kind));
            EXPECT_EQ(ours.getLatencyInSamples(), stockLatency);
            // expected.up was sized with the framework's factor, so this compares the two factors.
            EXPECT_EQ(ours.getFactor() * in.size(), expected.up.size());
            EXPECT_LT(maxDifference(actual.up, expected.up), tolerance);
            // Clamping cannot widen the gap between two samples, so the shaping adds no error of
            // its own to what the filters differ by.
            EXPECT_LT(maxDifference(actual.down, expected.down), tolerance);
        }
}

TEST(HalfBandOversampler, BlockSizeDoesNotChangeTheOutput)
{
    for (const double fs : {48000.0, 96000.0, 192000.0})
    {
        const Stereo in = signal(Signal::noise, fs, 2000);
        HalfBandOversampler whole;
        // Prepared for the full 2000 frames because the reference run passes them in a single
        // call.
        whole.prepare(LiteSplitClipper::oversamplerStages(fs), in.size());
        const Result reference = runOurs(whole, in, in.size());
        for (const int blockSize : {1, 7, 64, 512})
        {
            // A new instance for each block size, so that no history from the previous size
            // reaches the next run.
            HalfBandOversampler os;
            os.prepare(LiteSplitClipper::oversamplerStages(fs), 512);
            const Result r = runOurs(os, in, blockSize);
            SCOPED_TRACE(testing::Message() << fs << " Hz, blocks of " << blockSize);
            // Exact equality, unlike the framework comparison: the same filters on the same input
            // must not depend on where the blocks are cut. Size 7 ends on a block of 5 frames.
            EXPECT_EQ(r.up.left, reference.up.left);
            EXPECT_EQ(r.up.right, reference.up.right);
            EXPECT_EQ(r.down.left, reference.down.left);
            EXPECT_EQ(r.down.right, reference.down.right);
        }
    }
}

TEST(HalfBandOversampler, ResetClearsTheState)
{
    for (const double fs : {48000.0, 192000.0})
    {
        const Stereo click = signal(Signal::click, fs, 600);
        HalfBandOversampler fresh;
        fresh.prepare(LiteSplitClipper::oversamplerStages(fs), 256);
        const Result expected = runOurs(fresh, click, 256);

        HalfBandOversampler used;
        used.prepare(LiteSplitClipper::oversamplerStages(fs), 256);
        // The noise fills the filter histories; whatever reset() left behind would leak into the
        // click run and break the exact match with the fresh instance.
        runOurs(used, signal(Signal::noise, fs, 700), 100);
        used.reset();
        const Result r = runOurs(used, click, 256);
        EXPECT_EQ(r.up.left, expected.up.left) << fs;
        EXPECT_EQ(r.down.left, expected.down.left) << fs;
        EXPECT_EQ(r.down.right, expected.down.right) << fs;
    }
}
