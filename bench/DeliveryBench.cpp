// Delivering a master with mirel-render's own entry point: one plain render against a render
// at a target loudness (which renders up to three times), for a 4-minute 96 kHz stereo
// programme delivered as 16-bit WAV, at 96 kHz and converted to 44.1 kHz.
#include "cli/RenderCommand.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <sstream>

namespace
{
constexpr double programmeRate = 96000.0;
constexpr double programmeSeconds = 240.0;

/** A deterministic music-like programme: noise hits on the beat over a bass line and a chord,
    about -18 LUFS, written once as 32-bit float WAV into the temporary folder. */
const juce::File& programmeFile()
{
    static const juce::File file = []
    {
        // Kept between runs under a fixed name: the programme is the same every time.
        auto f = juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getChildFile("mirel-bench-programme-96k-240s.wav");
        if (f.getSize() > 0)
            return f;
        const int n = (int)(programmeSeconds * programmeRate);
        juce::AudioBuffer<float> buffer(2, n);
        juce::Random random(17);
        const double twoPi = 2.0 * juce::MathConstants<double>::pi;
        double pink = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double t = i / programmeRate;
            const double beat = std::fmod(t, 0.5);
            pink = 0.98 * pink + 0.02 * (random.nextDouble() * 2.0 - 1.0);
            const double hit = std::exp(-beat / 0.04) * (random.nextDouble() * 2.0 - 1.0);
            const double bassNote = std::fmod(std::floor(t / 2.0), 4.0) == 1.0 ? 73.4 : 55.0;
            const double bass = 0.2 * std::sin(twoPi * bassNote * t);
            const double chord = 0.04 * (std::sin(twoPi * 220.0 * t) + std::sin(twoPi * 277.2 * t) +
                                         std::sin(twoPi * 329.6 * t));
            const double v = 0.12 * hit + 1.5 * pink + bass + chord;
            buffer.setSample(0, i, (float)v);
            buffer.setSample(1, i, (float)(0.9 * v + 0.1 * chord));
        }
        auto* stream = new juce::FileOutputStream(f);
        std::unique_ptr<juce::AudioFormatWriter> writer(
            juce::WavAudioFormat().createWriterFor(stream, programmeRate, 2, 32, {}, 0));
        writer->writeFromAudioSampleBuffer(buffer, 0, n);
        return f;
    }();
    return file;
}

/** Runs the command as main() does; args beyond IN and OUT come from the case. */
void deliver(benchmark::State& state, juce::StringArray extra)
{
    static juce::ScopedJuceInitialiser_GUI juceInit;
    const auto& in = programmeFile();
    const auto out = in.getSiblingFile("mirel-bench-master.wav");
    if (state.range(0) == 1)
        extra.addArray({"--rate", "44100"});
    juce::StringArray args{in.getFullPathName(), out.getFullPathName(), "--json", "--format", "wav16"};
    args.addArray(extra);

    int renders = 1;
    for (auto _ : state)
    {
        std::ostringstream os, es;
        const int status = RenderCommand::run(args, {os, es, false});
        if (status != RenderCommand::exitOk)
        {
            state.SkipWithError(es.str().c_str());
            break;
        }
        const auto json = juce::JSON::parse(juce::String(os.str()));
        if (json["target"].isObject())
            renders = (int)json["target"]["renders"];
    }
    out.deleteFile();
    state.counters["renders"] = renders;
    state.counters["programme_s"] = programmeSeconds;
}

void BM_DeliverPlainRender(benchmark::State& state)
{
    deliver(state, {});
}

void BM_DeliverAtTargetLoudness(benchmark::State& state)
{
    deliver(state, {"--target-lufs", "-10"});
}
} // namespace

// Arg 0: at the programme's 96 kHz; 1: converted to 44.1 kHz before the chain.
BENCHMARK(BM_DeliverPlainRender)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_DeliverAtTargetLoudness)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
