// Cost of the whole processor per stereo frame, and the memory one instance holds.
#include "plugin/MirelAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

namespace
{
void setParam(MirelAudioProcessor& p, const char* id, float value)
{
    auto* param = p.parameters.getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(value));
}

/** Ten seconds of a deterministic, music-like stereo signal: noise with a decaying
    kick every half second and a bass tone. */
juce::AudioBuffer<float> programme(double rate)
{
    const int n = (int)(rate * 10.0);
    juce::AudioBuffer<float> b(2, n);
    juce::Random random(42);
    float pink = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        const double beat = std::fmod(t, 0.5);
        const float kick = (float)(0.6 * std::exp(-beat * 18.0) *
                                   std::sin(2.0 * juce::MathConstants<double>::pi * 55.0 * beat));
        const float bass = (float)(0.2 * std::sin(2.0 * juce::MathConstants<double>::pi * 41.2 * t));
        pink = 0.97f * pink + 0.03f * (random.nextFloat() * 2.0f - 1.0f);
        for (int ch = 0; ch < 2; ++ch)
            b.setSample(ch, i, kick + bass + 2.5f * pink + 0.02f * (random.nextFloat() - 0.5f));
    }
    return b;
}

/** Sets loudness +6, smile and space 50 % (all stages on) and prepares for the host rate and block. */
void prepareAllStages(MirelAudioProcessor& p, double rate, int block)
{
    setParam(p, "loudness", 6.0f);
    setParam(p, "smile", 50.0f);
    setParam(p, "space", 50.0f);
    p.prepareToPlay(rate, block);
}

/** Loops over the programme in host blocks; reports nanoseconds per stereo frame. */
void runProcessor(benchmark::State& state, MirelAudioProcessor& p, double rate, int block)
{
    const auto source = programme(rate);
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    int position = 0;
    for (auto _ : state)
    {
        // The copy costs a few nanoseconds per frame; far cheaper than pausing the timer.
        if (position + block > source.getNumSamples())
            position = 0;
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom(ch, 0, source, ch, position, block);
        position += block;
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
