#include <benchmark/benchmark.h>

// Benchmarks of this area.

//==============================================================================
// Tone stages: WARMTH + CLARITY curve + WIDE (one pass), CLARITY safety nets, FOCUS harmonics.
// Cost per stereo frame on music-like input, on digital silence and on input in the
// denormal range, with denormals flushed as the processor does.
#include "dsp/bus/ClaritySafetyNets.h"
#include "dsp/bus/LiteSweetener.h"
#include "dsp/bus/LiteTranslator.h"
#include "RunInBlocks.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <vector>

namespace tonebench
{
enum Input
{
    music,
    silence,
    denormalRange
};

constexpr int block = 512;

/** Two seconds of stereo input: pink-ish noise with a bass line, a sibilant band and a decorrelated side. */
static std::vector<std::vector<float>> programme(double rate, int kind)
{
    const int n = (int)(2.0 * rate);
    std::vector<std::vector<float>> x(2, std::vector<float>((size_t)n, 0.0f));
    juce::Random random(7);
    float pink = 0.0f, side = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        if (kind == silence)
            break;
        if (kind == denormalRange)
        {
            x[0][(size_t)i] = (random.nextFloat() - 0.5f) * 1.0e-38f;
            x[1][(size_t)i] = (random.nextFloat() - 0.5f) * 1.0e-41f;
            continue;
        }
        const double t = i / rate;
        pink = 0.97f * pink + 0.03f * (random.nextFloat() * 2.0f - 1.0f);
        side = 0.9f * side + 0.1f * (random.nextFloat() * 2.0f - 1.0f);
        const float bass = (float)(0.3 * std::sin(2.0 * juce::MathConstants<double>::pi * 55.0 * t));
        const float hiss = std::fmod(t, 0.5) < 0.1 ? 0.05f * (random.nextFloat() - 0.5f) : 0.0f;
        const float mid = bass + 2.0f * pink + hiss;
        x[0][(size_t)i] = mid + 0.3f * side;
        x[1][(size_t)i] = mid - 0.3f * side;
    }
    return x;
}

/** Runs process(left, right, n) over the programme in 512-sample blocks; reports ns per stereo frame. */
template <typename Process> void run(benchmark::State& state, double rate, int kind, Process&& process)
{
    benchsupport::runInBlocks(state, programme(rate, kind), block, process);
}

static void inputArgs(benchmark::internal::Benchmark* b)
{
    for (int rate : {44100, 96000})
        for (int kind : {music, silence, denormalRange})
            b->Args({rate, kind});
    b->ArgNames({"rate", "input"});
}
} // namespace tonebench

/** WARMTH, CLARITY curve and WIDE all at 50 %. */
static void BM_ToneSweetener(benchmark::State& state)
{
    const double rate = (double)state.range(0);
    LiteSweetener sweetener;
    sweetener.setWarmth(0.5);
    sweetener.setClarity(0.5);
    sweetener.setWidth(0.5);
    sweetener.prepare(rate, tonebench::block);
    tonebench::run(state, rate, (int)state.range(1),
                   [&](float* l, float* r, int n) { sweetener.process(l, r, n); });
}
BENCHMARK(BM_ToneSweetener)->Apply(tonebench::inputArgs);

/** CLARITY safety nets at 50 % (full strength). */
static void BM_ToneClarityNets(benchmark::State& state)
{
    const double rate = (double)state.range(0);
    ClaritySafetyNets nets;
    nets.setClarity(0.5f);
    nets.prepare(rate, tonebench::block);
    tonebench::run(state, rate, (int)state.range(1),
                   [&](float* l, float* r, int n) { nets.process(l, r, n); });
}
BENCHMARK(BM_ToneClarityNets)->Apply(tonebench::inputArgs);

/** FOCUS harmonics at 100 %. */
static void BM_ToneTranslator(benchmark::State& state)
{
    const double rate = (double)state.range(0);
    LiteTranslator translator;
    translator.setAmount(1.0f);
    translator.prepare(rate, tonebench::block);
    tonebench::run(state, rate, (int)state.range(1),
                   [&](float* l, float* r, int n) { translator.process(l, r, n); });
}
BENCHMARK(BM_ToneTranslator)->Apply(tonebench::inputArgs);

/** WARMTH and CLARITY curve at 50 % with WIDE at 0 % (idle): the cost of the two tone curves alone. */
static void BM_ToneSweetenerWideIdle(benchmark::State& state)
{
    const double rate = (double)state.range(0);
    LiteSweetener sweetener;
    sweetener.setWarmth(0.5);
    sweetener.setClarity(0.5);
    sweetener.prepare(rate, tonebench::block);
    tonebench::run(state, rate, tonebench::music,
                   [&](float* l, float* r, int n) { sweetener.process(l, r, n); });
}
BENCHMARK(BM_ToneSweetenerWideIdle)->Arg(44100)->Arg(96000)->ArgName("rate");

//==============================================================================
// BUS dynamics: input conditioner, GLUE and DENSITY, cost per stereo frame.
// Inputs: music-like noise; silence after music (the stages' states decay through the
// denormal range); and noise of denormal-range values. Denormals are flushed as in the processor.
#include "dsp/bus/DensityCompressor.h"
#include "dsp/bus/GlueCompressor.h"
#include "dsp/bus/InputConditioner.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace busdynamicsbench
{
enum InputKind
{
    music = 0,
    silenceAfterMusic = 1,
    denormalNoise = 2
};

constexpr int blockSize = 512;
constexpr int loopFrames = 1 << 17;

struct Material
{
    std::vector<float> left, right;
};

/** Loop of pink-ish noise under a beat and phrase envelope, between about -30 and -8 dBFS. */
static Material musicLike(double rate)
{
    Material m{std::vector<float>(loopFrames), std::vector<float>(loopFrames)};
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> white(-1.0f, 1.0f);
    float lowL = 0.0f, lowR = 0.0f;
    for (int i = 0; i < loopFrames; ++i)
    {
        const double t = i / rate;
        const double beat = 0.6 + 0.4 * std::pow(0.5 + 0.5 * std::cos(2.0 * M_PI * 2.0 * t), 4.0);
        const double phrase = std::pow(10.0, (-14.0 + 6.0 * std::sin(2.0 * M_PI * 0.3 * t)) / 20.0);
        const auto gain = (float)(beat * phrase);
        lowL += 0.05f * (white(rng) - lowL);
        lowR += 0.05f * (white(rng) - lowR);
        m.left[(size_t)i] = gain * (2.5f * lowL + 0.3f * white(rng));
        m.right[(size_t)i] = gain * (2.5f * lowR + 0.3f * white(rng));
    }
    return m;
}

static Material input(double rate, int kind)
{
    if (kind == music)
        return musicLike(rate);
    Material m{std::vector<float>(loopFrames, 0.0f), std::vector<float>(loopFrames, 0.0f)};
    if (kind == denormalNoise)
    {
        std::mt19937 rng(9);
        std::uniform_real_distribution<float> tiny(-1.0e-38f, 1.0e-38f);
        for (int i = 0; i < loopFrames; ++i)
            m.left[(size_t)i] = tiny(rng), m.right[(size_t)i] = tiny(rng);
    }
    return m;
}

/** Runs process over blocks of the chosen input after 3 s of music, so the trackers have learnt. */
template <typename Process> void run(benchmark::State& state, Process&& process)
{
    juce::ScopedNoDenormals noDenormals;
    const double rate = (double)state.range(0);
    const auto kind = (int)state.range(1);

    std::vector<float> left(blockSize), right(blockSize);
    auto feed = [&](const Material& m, int& position)
    {
        std::memcpy(left.data(), m.left.data() + position, sizeof(float) * blockSize);
        std::memcpy(right.data(), m.right.data() + position, sizeof(float) * blockSize);
        position = (position + blockSize) % loopFrames;
    };

    const auto warmUp = musicLike(rate);
    int position = 0;
    for (int done = 0; done < (int)(3.0 * rate); done += blockSize)
    {
        feed(warmUp, position);
        process(left.data(), right.data(), blockSize);
    }

    const auto material = input(rate, kind);
    position = 0;
    for (auto _ : state)
    {
        feed(material, position);
        process(left.data(), right.data(), blockSize);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
    state.counters["per_frame"] = benchmark::Counter(
        (double)blockSize, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

static void InputConditionerPerFrame(benchmark::State& state)
{
    InputConditioner stage;
    stage.prepare((double)state.range(0), blockSize);
    run(state, [&](float* l, float* r, int n) { stage.process(l, r, n); });
}

static void GlueCompressorPerFrame(benchmark::State& state)
{
    GlueCompressor stage;
    stage.setAmount(0.5f);
    stage.prepare((double)state.range(0), blockSize);
    run(state, [&](float* l, float* r, int n) { stage.process(l, r, n); });
}

static void DensityCompressorPerFrame(benchmark::State& state)
{
    DensityCompressor stage;
    stage.setAmount(0.5f);
    stage.setGlueAmount(0.5f);
    stage.prepare((double)state.range(0), blockSize);
    run(state, [&](float* l, float* r, int n) { stage.process(l, r, n); });
}

static void rateAndInput(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"rate", "input"});
    for (int rate : {44100, 96000})
        for (int kind : {music, silenceAfterMusic, denormalNoise})
            b->Args({rate, kind});
    b->MinTime(0.2);
}
} // namespace busdynamicsbench

BENCHMARK(busdynamicsbench::InputConditionerPerFrame)->Apply(busdynamicsbench::rateAndInput);
BENCHMARK(busdynamicsbench::GlueCompressorPerFrame)->Apply(busdynamicsbench::rateAndInput);
BENCHMARK(busdynamicsbench::DensityCompressorPerFrame)->Apply(busdynamicsbench::rateAndInput);

//==============================================================================
// The whole BUS section in processor order (conditioner, GLUE, DENSITY, WARMTH + CLARITY
// curve + WIDE, CLARITY nets, FOCUS) at the plug-in's typical settings, after 3 s of music
// so that the trackers have learnt and every stage is active.
#include "dsp/bus/ClaritySafetyNets.h"
#include "dsp/bus/LiteSweetener.h"
#include "dsp/bus/LiteTranslator.h"

namespace busdynamicsbench
{
struct BusSection
{
    InputConditioner conditioner;
    GlueCompressor glue;
    DensityCompressor density;
    LiteSweetener sweetener;
    ClaritySafetyNets nets;
    LiteTranslator translator;

    // Every knob at 50 %.
    void prepare(double rate, int maxBlock)
    {
        glue.setAmount(0.5f);
        density.setAmount(0.5f);
        density.setGlueAmount(0.5f);
        sweetener.setWarmth(0.5);
        sweetener.setClarity(0.5);
        sweetener.setWidth(0.5);
        nets.setClarity(0.5f);
        translator.setAmount(0.5f);
        conditioner.prepare(rate, maxBlock);
        glue.prepare(rate, maxBlock);
        density.prepare(rate, maxBlock);
        sweetener.prepare(rate, maxBlock);
        nets.prepare(rate, maxBlock);
        translator.prepare(rate, maxBlock);
    }

    void process(float* l, float* r, int n)
    {
        conditioner.process(l, r, n);
        glue.process(l, r, n);
        density.process(l, r, n);
        sweetener.process(l, r, n);
        nets.process(l, r, n);
        translator.process(l, r, n);
    }
};

static void BusSectionPerFrame(benchmark::State& state)
{
    auto section = std::make_unique<BusSection>();
    section->prepare((double)state.range(0), blockSize);
    run(state, [&](float* l, float* r, int n) { section->process(l, r, n); });
}
} // namespace busdynamicsbench

BENCHMARK(busdynamicsbench::BusSectionPerFrame)
    ->ArgNames({"rate", "input"})
    ->Args({44100, busdynamicsbench::music})
    ->Args({48000, busdynamicsbench::music})
    ->Args({96000, busdynamicsbench::music})
    ->MinTime(0.2);
