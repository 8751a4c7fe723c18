#pragma once

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <vector>

namespace benchsupport
{
/** Runs process(left, right, n) over a stereo programme (two channels of equal length) in
    blocks of the given size, looping back to the start at its end, with denormals flushed
    as the processor does. Reports ns per stereo frame. */
template <typename Process>
void runInBlocks(benchmark::State& state, const std::vector<std::vector<float>>& source, int block,
                 Process&& process)
{
    std::vector<float> left((size_t)block), right((size_t)block);
    const int length = (int)source[0].size();
    int position = 0;
    const juce::ScopedNoDenormals noDenormals;
    for (auto _ : state)
    {
        if (position + block > length)
            position = 0;
        std::copy_n(source[0].begin() + position, block, left.begin());
        std::copy_n(source[1].begin() + position, block, right.begin());
        position += block;
        process(left.data(), right.data(), block);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    state.SetItemsProcessed(state.iterations() * block);
    state.counters["ns_per_frame"] = benchmark::Counter(
        (double)state.iterations() * block, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace benchsupport
