// Mastering a batch with mirel-render's own entry point: eight 3-minute 48 kHz stereo files,
// one after another (eight single renders) against one batch of two jobs at a time.
#include "cli/RenderCommand.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <sstream>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr double seconds = 180.0;
constexpr int files = 8;

/** Eight different music-like programmes (noise hits on the beat over a bass line and a chord, at
    other tempos, keys and levels), written once as 24-bit WAV into the temporary folder and kept
    there between runs under fixed names. */
std::vector<juce::File> inputs()
{
    std::vector<juce::File> result;
    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory);
    for (int k = 0; k < files; ++k)
    {
        auto f = folder.getChildFile("mirel-bench-batch-" + juce::String(k + 1) + "-48k-180s.wav");
        result.push_back(f);
        if (f.getSize() > 0)
            continue;
        const int n = (int)(seconds * rate);
        juce::AudioBuffer<float> buffer(2, n);
        juce::Random random(100 + k);
        const double twoPi = 2.0 * juce::MathConstants<double>::pi;
        const double beatSeconds = 60.0 / (90.0 + 8.0 * k), root = 41.2 * std::pow(2.0, k / 12.0);
        const double gain = std::pow(10.0, -0.25 * k); // 0 to -14 dB
        double pink = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double t = i / rate;
            const double beat = std::fmod(t, beatSeconds);
            pink = 0.98 * pink + 0.02 * (random.nextDouble() * 2.0 - 1.0);
            const double hit = std::exp(-beat / 0.04) * (random.nextDouble() * 2.0 - 1.0);
            const double bass = 0.2 * std::sin(twoPi * root * t);
            const double chord = 0.04 * (std::sin(twoPi * 4 * root * t) + std::sin(twoPi * 5 * root * t) +
                                         std::sin(twoPi * 6 * root * t));
            const double v = gain * (0.12 * hit + 1.5 * pink + bass + chord);
            buffer.setSample(0, i, (float)v);
            buffer.setSample(1, i, (float)(0.9 * v + 0.1 * gain * chord));
        }
        auto* stream = new juce::FileOutputStream(f);
        std::unique_ptr<juce::AudioFormatWriter> writer(
            juce::WavAudioFormat().createWriterFor(stream, rate, 2, 24, {}, 0));
        writer->writeFromAudioSampleBuffer(buffer, 0, n);
    }
    return result;
}

/** Runs the command as main() does; the wall-clock seconds it took, or a negative number. Adds the
    processor time the whole process spent (every thread) to `cpuSeconds`. */
double timed(const juce::StringArray& args, benchmark::State& state, double& cpuSeconds)
{
    std::ostringstream os, es;
    const auto start = std::chrono::steady_clock::now();
    const auto cpuStart = std::clock();
    const int status = RenderCommand::run(args, {os, es, false});
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    cpuSeconds += (double)(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    if (status != RenderCommand::exitOk)
    {
        state.SkipWithError(es.str().c_str());
        return -1.0;
    }
    return took.count();
}

void BM_BatchVersusOneAfterAnother(benchmark::State& state)
{
    static juce::ScopedJuceInitialiser_GUI juceInit;
    const auto in = inputs();
    const auto folder =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("mirel-bench-batch-out");
    const juce::StringArray settings{"--quiet", "--set", "loudness=6"};

    double single = 0.0, batch = 0.0, singleCpu = 0.0, batchCpu = 0.0;
    for (auto _ : state)
    {
        single = singleCpu = batchCpu = 0.0;
        for (const auto& f : in)
        {
            juce::StringArray args{f.getFullPathName(),
                                   folder.getSiblingFile("mirel-bench-batch-single.wav").getFullPathName()};
            args.addArray(settings);
            const double took = timed(args, state, singleCpu);
            if (took < 0.0)
                return;
            single += took;
        }

        juce::StringArray args;
        for (const auto& f : in)
            args.add(f.getFullPathName());
        args.addArray({"--out-dir", folder.getFullPathName(), "--jobs", "2"});
        args.addArray(settings);
        batch = timed(args, state, batchCpu);
        if (batch < 0.0)
            return;
        state.SetIterationTime(batch);
    }
    folder.deleteRecursively();
    folder.getSiblingFile("mirel-bench-batch-single.wav").deleteFile();
    state.counters["one_after_another_s"] = single;
    state.counters["batch_s"] = batch;
    state.counters["ratio"] = batch / single;
    // Processor time of the batch against the single renders: how much work running in parallel
    // adds. On a busy machine the wall-clock ratio reads high; this one does not move.
    state.counters["cpu_ratio"] = batchCpu / singleCpu;
    state.counters["files"] = files;
}
} // namespace

// The reported time is the batch's; the counters hold both and their ratio.
BENCHMARK(BM_BatchVersusOneAfterAnother)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
