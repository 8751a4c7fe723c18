// Presets between mirel-render and the built VST3, loaded through the framework's VST3 hosting
// as a DAW loads it: what the command saves, the plug-in loads with the same values and saves
// back byte for byte; what the hosted plug-in saves, the command renders exactly as the plug-in.
#include "HostedBundle.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
const Bundle vst3{"VST3", MIREL_VST3_BUNDLE, MIREL_VST3_BUNDLE};
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

/** The plug-in's parameters in host order with their ranges in real units; a choice's
    entries are its real values 0 and 1 and come with their texts. */
struct Range
{
    const char* id;
    double start, end;
    const char* choices[2] = {nullptr, nullptr};
};
const Range ranges[] = {{"loudness", -6, 24},
                        {"postClipGain", -3, 9},
                        {"softCore", 0, 100},
                        {"ceiling", -2, 0},
                        {"smile", 0, 100},
                        {"space", 0, 100},
                        {"compression", 0, 100},
                        {"punch", 0, 100},
                        {"ceilingMode", 0, 1, {"True Peak", "Sample Peak"}},
                        {"outputMode", 0, 1, {"Client", "Pre-master"}},
                        {"focus", 0, 100},
                        {"clarity", 0, 100}};

/** A parameter of the command's report as a normalised value, by its range. */
double normalised(const Range& range, const juce::var& reported)
{
    if (range.choices[0] != nullptr)
        return reported.toString() == range.choices[1] ? 1.0 : 0.0;
    return ((double)reported - range.start) / (range.end - range.start);
}

class PresetRoundTrip : public testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juceInit;
    juce::File folder;

    void SetUp() override
    {
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getNonexistentChildFile("mirel-preset-host", "", false);
        ASSERT_TRUE(folder.createDirectory().wasOk());
    }
    void TearDown() override { folder.deleteRecursively(); }

    std::unique_ptr<juce::AudioPluginInstance> loadVst3()
    {
        juce::String error;
        auto instance = loadBundle(vst3, error);
        EXPECT_NE(instance, nullptr) << error;
        return instance;
    }

    /** Half a second of music-like stereo: a bass tone, a chord, noise and a few clicks. */
    juce::File writeInput()
    {
        const int frames = (int)(0.5 * rate);
        juce::AudioBuffer<float> audio(2, frames);
        juce::Random random(77);
        for (int i = 0; i < frames; ++i)
        {
            const double t = i / rate;
            const double tone = 0.3 * std::sin(2 * juce::MathConstants<double>::pi * 55 * t) +
                                0.1 * std::sin(2 * juce::MathConstants<double>::pi * 440 * t) +
                                0.08 * std::sin(2 * juce::MathConstants<double>::pi * 554.37 * t);
            const float noise = 0.1f * (random.nextFloat() * 2.0f - 1.0f);
            const float click = i % 6000 == 100 ? 0.6f : 0.0f;
            audio.setSample(0, i, (float)tone + noise + click);
            audio.setSample(1, i, (float)(0.8 * tone) - noise + click);
        }
        const auto file = folder.getChildFile("in.wav");
        std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream>(file);
        std::unique_ptr<juce::AudioFormatWriter> writer(
            juce::WavAudioFormat().createWriterFor(stream.get(), rate, 2, 32, {}, 0));
        EXPECT_NE(writer, nullptr);
        stream.release(); // the writer owns it
        EXPECT_TRUE(writer->writeFromAudioSampleBuffer(audio, 0, frames));
        return file;
    }

    static juce::AudioBuffer<float> readAudio(const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
        juce::AudioBuffer<float> audio;
        if (reader == nullptr)
            return audio;
        audio.setSize((int)reader->numChannels, (int)reader->lengthInSamples);
        reader->read(&audio, 0, (int)reader->lengthInSamples, 0, true, true);
        return audio;
    }

    /** Runs the built mirel-render; returns its JSON report (void on failure, with the output in error). */
    static juce::var render(const juce::StringArray& args, juce::String& error)
    {
        juce::StringArray command{MIREL_RENDER_PATH, "--json"};
        command.addArray(args);
        juce::ChildProcess process;
        if (!process.start(command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        {
            error = "cannot start " + juce::String(MIREL_RENDER_PATH);
            return {};
        }
        const auto output = process.readAllProcessOutput();
        process.waitForProcessToFinish(120000);
        if (process.getExitCode() != 0)
        {
            error = output;
            return {};
        }
        return juce::JSON::parse(output);
    }

    /** The hosted plug-in's .vstpreset, as a VST3 host saves it. */
    static juce::MemoryBlock presetOf(juce::AudioPluginInstance& instance)
    {
        struct Visitor : juce::ExtensionsVisitor
        {
            juce::MemoryBlock preset;
            void visitVST3Client(const VST3Client& client) override { preset = client.getPreset(); }
        } visitor;
        instance.getExtensions(visitor);
        return visitor.preset;
    }

    /** Loads a .vstpreset into the hosted plug-in, as a VST3 host loads one. */
    static bool loadPreset(juce::AudioPluginInstance& instance, const juce::MemoryBlock& preset)
    {
        struct Visitor : juce::ExtensionsVisitor
        {
            const juce::MemoryBlock& preset;
            bool loaded = false;
            explicit Visitor(const juce::MemoryBlock& p) : preset(p) {}
            void visitVST3Client(const VST3Client& client) override { loaded = client.setPreset(preset); }
        } visitor(preset);
        instance.getExtensions(visitor);
        return visitor.loaded;
    }

    static juce::MemoryBlock fileBytes(const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData(bytes);
        return bytes;
    }
};

TEST_F(PresetRoundTrip, SavedByTheCommandTheVst3LoadsTheSameValuesAndSavesTheSamePreset)
{
    const auto input = writeInput();
    const auto preset = folder.getChildFile("command.vstpreset");
    juce::String error;
    const auto report = render({input.getFullPathName(),
                                folder.getChildFile("out.wav").getFullPathName(),
                                "--set",
                                "loudness=7.5",
                                "--set",
                                "ceiling=-0.7",
                                "--set",
                                "ceilingMode=Sample Peak",
                                "--set",
                                "smile=22.5",
                                "--set",
                                "space=64",
                                "--set",
                                "compression=15",
                                "--set",
                                "punch=88.8",
                                "--set",
                                "focus=3",
                                "--set",
                                "clarity=71",
                                "--save-preset",
                                preset.getFullPathName()},
                               error);
    ASSERT_TRUE(report.isObject()) << error;

    auto instance = loadVst3();
    ASSERT_NE(instance, nullptr);
    const auto bytes = fileBytes(preset);
    ASSERT_TRUE(loadPreset(*instance, bytes));

    const auto parameters = ownParameters(*instance);
    ASSERT_EQ(parameters.size(), (int)std::size(ranges));
    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& range = ranges[i];
        const auto reported = report["parameters"][range.id];
        ASSERT_FALSE(reported.isVoid()) << range.id;
        EXPECT_NEAR(parameters[i]->getValue(), normalised(range, reported), 1e-6) << range.id;
    }

    // The hosted plug-in's own preset of what it loaded is the command's file: the same class
    // ID, the same component state and the same private block, in the same chunks.
    const auto hosted = presetOf(*instance);
    ASSERT_GE(hosted.getSize(), 48u);
    EXPECT_EQ(juce::String::fromUTF8(static_cast<const char*>(hosted.getData()) + 8, 32),
              juce::String::fromUTF8(static_cast<const char*>(bytes.getData()) + 8, 32))
        << "class ID";
    EXPECT_EQ(hosted, bytes);
}

TEST_F(PresetRoundTrip, SavedByTheVst3TheCommandRendersWhatThePlugInRenders)
{
    auto instance = loadVst3();
    ASSERT_NE(instance, nullptr);
    const auto parameters = ownParameters(*instance);
    ASSERT_EQ(parameters.size(), (int)std::size(ranges));

    // Knobs turned in the DAW, on every parameter's steps: LOUD driven 12 dB into a ceiling of
    // -1 dB in TRUE PEAK, the BUS stages away from their defaults.
    const std::pair<const char*, float> knobs[] = {
        {"loudness", 0.6f},     {"ceiling", 0.5f}, {"smile", 0.3f}, {"space", 0.8f},
        {"compression", 0.25f}, {"punch", 0.7f},   {"focus", 0.9f}, {"clarity", 0.4f}};
    for (const auto& [id, value] : knobs)
        for (int i = 0; i < parameters.size(); ++i)
            if (juce::String(ranges[i].id) == id)
            {
                parameters[i]->beginChangeGesture();
                parameters[i]->setValueNotifyingHost(value);
                parameters[i]->endChangeGesture();
            }
    // The component takes host parameter changes with the next block.
    instance->setPlayConfigDetails(2, 2, rate, blockSize);
    instance->prepareToPlay(rate, blockSize);
    juce::AudioBuffer<float> silence(2, blockSize);
    juce::MidiBuffer midi;
    silence.clear();
    instance->processBlock(silence, midi);
    instance->releaseResources();

    const auto preset = folder.getChildFile("hosted.vstpreset");
    const auto bytes = presetOf(*instance);
    ASSERT_GT(bytes.getSize(), 48u);
    ASSERT_TRUE(preset.replaceWithData(bytes.getData(), bytes.getSize()));

    // The command's render from the preset: a float file, so that nothing is rounded.
    const auto input = writeInput();
    const auto output = folder.getChildFile("out.wav");
    juce::String error;
    const auto report =
        render({input.getFullPathName(), output.getFullPathName(), "--preset", preset.getFullPathName(),
                "--format", "wav32f", "--block", juce::String(blockSize)},
               error);
    ASSERT_TRUE(report.isObject()) << error;
    for (int i = 0; i < parameters.size(); ++i)
        EXPECT_NEAR(parameters[i]->getValue(), normalised(ranges[i], report["parameters"][ranges[i].id]),
                    1e-6)
            << ranges[i].id;

    // The same file through the hosted plug-in, bounced as the command does: prepared afresh,
    // offline, blocks of the same size, the latency compensated (its first L output frames
    // dropped, L zero frames flushing the end). The host learnt the latency at this second
    // activation: it reads it before activating.
    const auto in = readAudio(input);
    const int frames = in.getNumSamples();
    instance->setNonRealtime(true);
    instance->prepareToPlay(rate, blockSize);
    instance->reset();
    const int latency = instance->getLatencySamples();
    ASSERT_EQ(latency, (int)report["latencySamples"]);
    const int toFeed = frames + latency;
    juce::AudioBuffer<float> hosted(2, toFeed + blockSize), block(2, blockSize);
    for (int fed = 0; fed < toFeed; fed += blockSize)
    {
        const int n = std::min(blockSize, toFeed - fed);
        const int fromInput = juce::jlimit(0, n, frames - fed);
        block.clear();
        for (int ch = 0; ch < 2; ++ch)
            if (fromInput > 0)
                block.copyFrom(ch, 0, in, ch, fed, fromInput);
        juce::AudioBuffer<float> view(block.getArrayOfWritePointers(), 2, n);
        instance->processBlock(view, midi);
        for (int ch = 0; ch < 2; ++ch)
            hosted.copyFrom(ch, fed, view, ch, 0, n);
    }
    instance->releaseResources();

    const auto written = readAudio(output);
    ASSERT_EQ(written.getNumChannels(), 2);
    ASSERT_EQ(written.getNumSamples(), frames);
    float largestDifference = 0.0f, peak = 0.0f;
    int differing = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < frames; ++i)
        {
            const float a = written.getSample(ch, i), b = hosted.getSample(ch, latency + i);
            differing += a != b ? 1 : 0;
            largestDifference = std::max(largestDifference, std::abs(a - b));
            peak = std::max(peak, std::abs(a));
        }
    EXPECT_GT(peak, 0.5f) << "the master is driven into the ceiling";
    // The same processor code on the same blocks: bit for bit.
    EXPECT_EQ(differing, 0) << "largest difference " << largestDifference;
}
} // namespace
