#include "metering/LUFSMeter.h"
#include "metering/TriBandAnalyzer.h"
#include "tests/metering/LUFSMeterTestAccess.h"

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace
{
/** Fast-forwards a meter by the given minutes of programme: 100 ms blocks whose loudness
    wanders between about -30 and -6 LUFS with short pauses, completed through the meter's
    own block path (ring, histogram, gates), without running the filters. */
void fastForward(LUFSMeter& meter, int minutes)
{
    std::mt19937 rng(1234);
    std::normal_distribution<double> step(0.0, 0.7);
    double lufs = -16.0;
    const long long blocks = 600LL * minutes;
    for (long long b = 0; b < blocks; ++b)
    {
        lufs = std::clamp(lufs + step(rng), -30.0, -6.0);
        const bool pause = (b % 3000) < 20;
        LUFSMeterTestAccess::feedBlock(meter, pause ? 0.0 : std::pow(10.0, (lufs + 0.691) / 10.0));
    }
}

/** A 48 kHz meter fast-forwarded by the given minutes, made once and shared by the
    benchmark runs (each run goes on from where the previous one left it). */
LUFSMeter& meterAfter(int minutes)
{
    static std::map<int, std::unique_ptr<LUFSMeter>> meters;
    auto& meter = meters[minutes];
    if (meter == nullptr)
    {
        meter = std::make_unique<LUFSMeter>();
        meter->prepare(48000.0);
        fastForward(*meter, minutes);
    }
    return *meter;
}

/** Two channels of noise at about -20 dBFS RMS. */
struct StereoBlock
{
    std::vector<float> left, right;
    explicit StereoBlock(int n) : left((size_t)n), right((size_t)n)
    {
        std::mt19937 rng(99);
        std::normal_distribution<float> noise(0.0f, 0.1f);
        for (int i = 0; i < n; ++i)
        {
            left[(size_t)i] = noise(rng);
            right[(size_t)i] = noise(rng);
        }
    }
};

/** One completed 100 ms block at 48 kHz (4800 filtered stereo frames and the loudness
    update), after the given minutes of programme. */
void BM_LUFSMeterPer100msBlock(benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    LUFSMeter& meter = meterAfter((int)state.range(0));
    const StereoBlock block(4800);

    for (auto _ : state)
    {
        meter.processStereo(block.left.data(), block.right.data(), 4800);
        benchmark::DoNotOptimize(meter.integratedLufs);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["blocksSoFar"] = (double)LUFSMeterTestAccess::blocksProduced(meter);
}
BENCHMARK(BM_LUFSMeterPer100msBlock)
    ->ArgName("minutes")
    ->Arg(1)
    ->Arg(600)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.5);

/** The block-completion part alone (ring, histogram and the three values), after the given
    minutes of programme: the part whose cost could grow with the programme, and does not. */
void BM_LUFSMeterBlockCompletion(benchmark::State& state)
{
    LUFSMeter& meter = meterAfter((int)state.range(0));
    const double power = std::pow(10.0, (-14.0 + 0.691) / 10.0);

    for (auto _ : state)
    {
        LUFSMeterTestAccess::feedBlock(meter, power);
        benchmark::DoNotOptimize(meter.integratedLufs);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LUFSMeterBlockCompletion)
    ->ArgName("minutes")
    ->Arg(1)
    ->Arg(600)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.5);

/** The processor's four loudness meters (input, output before and after the MATCH gain,
    mono fold) fed jointly per stereo frame, in the processor's 192-frame hops at 48 kHz. */
void BM_LUFSMetersJointPerFrame(benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    const double rate = (double)state.range(0);
    LUFSMeter meters[4];
    for (auto& meter : meters)
        meter.prepare(rate);
    const int hop = std::max(16, (int)std::lround(rate / 250.0));
    const StereoBlock input(hop), output(hop);
    std::vector<float> mono((size_t)hop);
    for (int i = 0; i < hop; ++i)
        mono[(size_t)i] = 0.5f * (output.left[(size_t)i] + output.right[(size_t)i]);

    const LUFSMeter::Feed feeds[] = {{&meters[0], input.left.data(), input.right.data()},
                                     {&meters[1], output.left.data(), output.right.data()},
                                     {&meters[2], output.left.data(), output.right.data()},
                                     {&meters[3], mono.data(), nullptr}};
    for (auto _ : state)
    {
        LUFSMeter::processJointly(feeds, 4, hop);
        benchmark::DoNotOptimize(meters[3].shortTermLufs);
    }
    state.SetItemsProcessed(state.iterations() * hop);
}
BENCHMARK(BM_LUFSMetersJointPerFrame)->ArgName("rate")->Arg(48000)->MinTime(0.5);

/** Input-health analysis per stereo frame, in 512-frame host blocks. */
void BM_TriBandAnalyzerPerFrame(benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    TriBandAnalyzer analyzer;
    analyzer.prepare((double)state.range(0));
    const StereoBlock block(512);

    for (auto _ : state)
    {
        analyzer.process(block.left.data(), block.right.data(), 512);
        benchmark::DoNotOptimize(analyzer.getBand(1).levelDb);
    }
    state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(BM_TriBandAnalyzerPerFrame)->ArgName("rate")->Arg(48000)->Arg(96000)->MinTime(0.5);
} // namespace
