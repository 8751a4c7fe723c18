// Cost of the whole processor per stereo frame, and the memory one instance holds.
#include "ProcessorSetup.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

namespace
{
using benchsupport::prepareAllStages;

/** Loops over the programme in host blocks; reports nanoseconds per stereo frame. */
void runProcessor(benchmark::State& state, MirelAudioProcessor& p, double rate, int block)
{
    benchsupport::ProgrammeFeed feed(rate, block);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        // The copy costs a few nanoseconds per frame; far cheaper than pausing the timer.
        auto& buffer = feed.next();
        p.processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    state.SetItemsProcessed(state.iterations() * block);
    state.counters["ns_per_frame"] = benchmark::Counter(
        (double)state.iterations() * block, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

/** All stages on, TRUE PEAK, Client mode: the configuration the chain's budget is set for. */
static void BM_ProcessorAllStages(benchmark::State& state)
{
    const double rate = (double)state.range(0);
    const int block = (int)state.range(1);
    MirelAudioProcessor p;
    prepareAllStages(p, rate, block);
    runProcessor(state, p, rate, block);
}
BENCHMARK(BM_ProcessorAllStages)
    ->Args({44100, 64})
    ->Args({44100, 512})
    ->Args({48000, 64})
    ->Args({48000, 512})
    ->Args({96000, 64})
    ->Args({96000, 512});

/** The same with MATCH on: the output is copied before the MATCH gain for the pre-match
    meter and multiplied by the gain in every block. */
static void BM_ProcessorAllStagesMatchOn(benchmark::State& state)
{
    const double rate = (double)state.range(0);
    const int block = (int)state.range(1);
    MirelAudioProcessor p;
    prepareAllStages(p, rate, block);
    p.postMatchSwitch(true);
    runProcessor(state, p, rate, block);
}
BENCHMARK(BM_ProcessorAllStagesMatchOn)->Args({48000, 512});

/** Memory one instance holds after preparing at the given rate and block size. */
static void BM_InstanceMemory(benchmark::State& state)
{
    const double rate = (double)state.range(0);
    const int block = (int)state.range(1);
    double bytes = 0.0;
    for (auto _ : state)
    {
        const auto before = mallinfo2().uordblks;
        auto p = std::make_unique<MirelAudioProcessor>();
        p->prepareToPlay(rate, block);
        const auto after = mallinfo2().uordblks;
        bytes = (double)(after - before) + (double)sizeof(MirelAudioProcessor);
        benchmark::DoNotOptimize(p.get());
    }
    state.counters["MB"] = bytes / (1024.0 * 1024.0);
}
BENCHMARK(BM_InstanceMemory)->Args({48000, 512})->Args({192000, 8192})->Iterations(1);
