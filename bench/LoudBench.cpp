#include <benchmark/benchmark.h>

// Benchmarks of this area.

//==============================================================================
// LOUD stages: the band-split clipper (with the final clip), the limiter (with the
// band-limiting of the DELTA reference, as the block driver calls it) and the
// true-peak probe on its own. Cost per stereo frame on loud, music-like input that
// keeps the clips and the limiter busy, with denormals flushed as the processor does.
#include "dsp/loud/HalfBandOversampler.h"
#include "dsp/loud/LiteMaxProbe.h"
#include "dsp/loud/LiteMaximizer.h"
#include "dsp/loud/LiteSplitClipper.h"
#include "RunInBlocks.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <vector>

namespace loudbench
{
constexpr int block = 512;

/** Two seconds of hot stereo programme: a kick every half second, a bass line and
    bright noise, driven about 6 dB into the clips. */
static std::vector<std::vector<float>> programme(double rate)
{
    const int n = (int)(2.0 * rate);
    std::vector<std::vector<float>> x(2, std::vector<float>((size_t)n, 0.0f));
    juce::Random random(3);
    float pink = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        const double beat = std::fmod(t, 0.5);
        const double twoPi = 2.0 * juce::MathConstants<double>::pi;
        const float kick = (float)(1.2 * std::exp(-beat * 18.0) * std::sin(twoPi * 55.0 * beat));
        const float bass = (float)(0.5 * std::sin(twoPi * 41.2 * t));
        pink = 0.9f * pink + 0.1f * (random.nextFloat() * 2.0f - 1.0f);
        for (int ch = 0; ch < 2; ++ch)
            x[(size_t)ch][(size_t)i] = kick + bass + 2.0f * pink + 0.3f * (random.nextFloat() - 0.5f);
    }
    return x;
}

/** Runs process(left, right, n) over the programme in 512-sample blocks; reports ns per stereo frame. */
template <typename Process> void run(benchmark::State& state, double rate, Process&& process)
{
    benchsupport::runInBlocks(state, programme(rate), block, process);
}

static void rateArgs(benchmark::internal::Benchmark* b)
{
    for (int rate : {44100, 48000, 96000})
        b->Arg(rate);
    b->ArgName("rate");
}
} // namespace loudbench

/** CLIP 120 Hz with the final clip, default settings, writing the DELTA reference. */
static void BM_LoudSplitClipper(benchmark::State& state)
{
    const double rate = (double)state.range(0);
    LiteSplitClipper clipper;
    clipper.setCeilingDb(-0.3f);
    clipper.setGlueAmount(0.5f);
    clipper.setFocus(0.5f);
    clipper.prepare(rate, loudbench::block);
    std::vector<float> deltaL((size_t)loudbench::block), deltaR((size_t)loudbench::block);
    loudbench::run(state, rate,
                   [&](float* l, float* r, int n)
                   {
                       clipper.process(l, r, n, deltaL.data(), deltaR.data());
                       benchmark::DoNotOptimize(deltaL.data());
                   });
}
BENCHMARK(BM_LoudSplitClipper)->Apply(loudbench::rateArgs);

/** The clipper's oversampler alone: up, then down (8x below 88.2 kHz, 4x below 176.4 kHz). */
static void BM_LoudOversampler(benchmark::State& state)
{
    const double rate = (double)state.range(0);
    HalfBandOversampler oversampler;
    oversampler.prepare(LiteSplitClipper::oversamplerStages(rate), loudbench::block);
    loudbench::run(state, rate,
                   [&](float* l, float* r, int n)
                   {
                       oversampler.processUp(l, r, n);
                       oversampler.processDown(l, r, n);
                   });
}
BENCHMARK(BM_LoudOversampler)->Apply(loudbench::rateArgs);

/** LIMIT in TRUE PEAK (band-limiting, probe, look-ahead) plus the DELTA band-limiting. */
static void BM_LoudLimiter(benchmark::State& state)
{
    const double rate = (double)state.range(0);
    LiteMaximizer limiter;
    limiter.setCeilingDb(-0.3f);
    limiter.prepare(rate, loudbench::block);
    std::vector<float> deltaL((size_t)loudbench::block), deltaR((size_t)loudbench::block);
    loudbench::run(state, rate,
                   [&](float* l, float* r, int n)
                   {
                       std::copy_n(l, n, deltaL.data());
                       std::copy_n(r, n, deltaR.data());
                       limiter.process(l, r, n);
                       limiter.bandLimitDelta(deltaL.data(), deltaR.data(), n);
                       benchmark::DoNotOptimize(deltaL.data());
                   });
}
BENCHMARK(BM_LoudLimiter)->Apply(loudbench::rateArgs);

/** The true-peak probe alone, a block at a time as the limiter and the output statistics
    call it (seven 64-tap interpolators below 88.2 kHz, three above). */
static void BM_LoudProbe(benchmark::State& state)
{
    const double rate = (double)state.range(0);
    LiteMaxProbe probe;
    probe.prepare(0, rate);
    std::vector<float> peaks((size_t)loudbench::block);
    loudbench::run(state, rate,
                   [&](float* l, float* r, int n)
                   {
                       probe.process(l, r, peaks.data(), n);
                       benchmark::DoNotOptimize(peaks.data());
                   });
}
BENCHMARK(BM_LoudProbe)->Apply(loudbench::rateArgs);
