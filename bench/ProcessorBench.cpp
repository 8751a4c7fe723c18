#include "plugin/MirelAudioProcessor.h"

#include <benchmark/benchmark.h>

static void BM_ProcessorPerFrame(benchmark::State& state)
{
    MirelAudioProcessor processor;
    const int block = (int) state.range(1);
    processor.prepareToPlay((double) state.range(0), block);
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    juce::Random random(1);
    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                buffer.setSample(ch, i, random.nextFloat() * 0.5f - 0.25f);
        processor.processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    state.SetItemsProcessed(state.iterations() * block);
}
BENCHMARK(BM_ProcessorPerFrame)->Args({44100, 64})->Args({44100, 512})->Args({48000, 512})->Args({96000, 512});
