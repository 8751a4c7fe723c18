/*
 * Checks preset files from both ends: by calling PresetFile's encode, parse and load directly, and
 * by rendering with presets through the command. Good presets start in savedState(), which puts
 * settings on a processor and takes its saved bytes; these are encoded, written to the scratch
 * folder and rendered, and the parameters in the JSON report are compared with those of a
 * reference processor. Refused presets are checked by exit code, message text and a folder listing
 * taken before and after the run. Processors are created while a JUCE initialiser is alive, held
 * by the fixture or by the test itself.
 */
#include "CliTestFiles.h"

#include "cli/HostParameters.h"
#include "cli/PresetFile.h"
#include "plugin/MirelAudioProcessor.h"
#include "support/SavedStateEnvelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

using namespace clitest;

namespace
{
constexpr double rate = 48000.0;

/** Settings away from every default, on the parameters' steps, as a user would leave them. */
const std::vector<RenderOptions::Setting> userSettings{
    {"loudness", "6.5"}, {"ceiling", "-1.2"}, {"ceilingMode", "Sample Peak"},
    {"smile", "35"},     {"space", "12.5"},   {"compression", "70"},
    {"punch", "20"},     {"focus", "80"},     {"clarity", "65.5"}};

/** The state a processor saves after the settings, as a host or the Standalone stores it. */
juce::MemoryBlock savedState(const std::vector<RenderOptions::Setting>& settings)
{
    // Needs a live ScopedJuceInitialiser_GUI in the caller, as the fixture and the plain tests
    // below provide. Parameters that the settings don't name stay at their defaults and are saved
    // too.
    MirelAudioProcessor processor;
    // apply() gives an empty text on success, so a failure prints its message here. EXPECT is
    // needed because the ASSERT macros can't be used in a function that returns a value.
    EXPECT_EQ(HostParameters::apply(processor, settings), "");
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    return state;
}

/** The report's parameters by ID: numbers in real units, choices as their texts. */
std::map<juce::String, juce::var> reportedParameters(const juce::var& json)
{
    std::map<juce::String, juce::var> values;
    // Without a "parameters" object in the report the map stays empty, and the size check in
    // expectSameParameters() then fails the test.
    if (auto* object = json["parameters"].getDynamicObject())
        for (const auto& p : object->getProperties())
            values[p.name.toString()] = p.value;
    return values;
}

// Gives a processor's values in the same form as reportedParameters(), so that the two maps can be
// compared directly.
std::map<juce::String, juce::var> parametersOf(MirelAudioProcessor& processor)
{
    std::map<juce::String, juce::var> values;
    // A parameter with a choice text is stored as that text, the others as numbers.
    // expectSameParameters() picks its comparison by this type.
    for (const auto& v : HostParameters::current(processor))
        values[v.id] = v.choiceText.isNotEmpty() ? juce::var(v.choiceText) : juce::var(v.value);
    return values;
}

// Walks the expected map and looks each ID up in the actual one. Both have 12 entries by then, so
// finding every expected ID also rules out extra ones.
void expectSameParameters(const std::map<juce::String, juce::var>& actual,
                          const std::map<juce::String, juce::var>& expected)
{
    // The fixed count keeps two empty maps from passing as equal. A new parameter changes the
    // count, and both lines must follow. A failed ASSERT leaves this function but not the test
    // that called it.
    ASSERT_EQ(actual.size(), 12u);
    ASSERT_EQ(expected.size(), 12u);
    for (const auto& [id, value] : expected)
    {
        // at() throws for an ID that isn't there, which ends the test as a failure instead of
        // comparing with a default value.
        const auto& got = actual.at(id);
        if (value.isString())
            EXPECT_EQ(got.toString(), value.toString()) << id;
        else
            EXPECT_NEAR((double)got, (double)value, 1e-4) << id;
    }
}

// Each test gets its own scratch folder, and the helpers write fixed names into it, so a second
// call to input() or renderWith() in one test overwrites the earlier files.
class Presets : public testing::Test
{
protected:
    // Declared first, so JUCE is up before the other member is built and goes down after it.
    // Processors local to a test body are gone by then as well.
    juce::ScopedJuceInitialiser_GUI juceInit;
    ScratchFolder scratch;

    juce::File input(double seconds = 0.5)
    {
        auto file = scratch.file("in.wav");
        EXPECT_TRUE(writeAudio(file, programme(2, rate, seconds), rate));
        return file;
    }

    juce::File writeBytes(const juce::String& name, const juce::MemoryBlock& bytes)
    {
        auto file = scratch.file(name);
        // deleteFile() also succeeds when there was no file, so the empty file is made the same
        // way whether or not the name was in use.
        if (bytes.isEmpty()) // replaceWithData deletes the file for no bytes
            EXPECT_TRUE(file.deleteFile() && file.create().wasOk());
        else
            EXPECT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
        return file;
    }

    /** A render of the test input with the preset and the extra arguments, its JSON report parsed. */
    InProcessRun renderWith(const juce::File& preset, juce::StringArray extra = {})
    {
        // Writes the input anew for each call. The extra arguments come after --preset on the
        // command line, and --json is always there because callers read run.json.
        juce::StringArray args{input().getFullPathName(), scratch.file("out.wav").getFullPathName(), "--json",
                               "--preset", preset.getFullPathName()};
        args.addArray(extra);
        return runInProcess(args);
    }
};

//==============================================================================
struct KindCase
{
    const char* name;
    PresetFile::Kind kind;
    // The name may disagree with the kind: one case has no extension and one stores a .vstpreset
    // as preset.xml. Detection that went by the extension would fail those cases.
    const char* fileName;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// KindCase. Without it a failure would print the struct as raw bytes.
void PrintTo(const KindCase& c, std::ostream* os)
{
    *os << c.name;
}

class PresetKinds : public Presets, public testing::WithParamInterface<KindCase>
{
};

// Takes the same state through two readers: PresetFile::load() directly, which must name the kind,
// and a whole render, whose report must show the parameters the settings give when applied without
// a preset.
TEST_P(PresetKinds, LoadsTheSettingsTheProcessorSaved)
{
    const auto& c = GetParam();
    const auto state = savedState(userSettings);
    const auto preset = writeBytes(c.fileName, PresetFile::encode(state, c.kind));

    // The second argument is the root element the state must have; a different root is refused, as
    // the XmlOfAnotherRoot case below shows.
    const auto loaded = PresetFile::load(preset, "MIREL_LITE_PARAMS");
    ASSERT_TRUE(loaded.ok()) << loaded.error;
    EXPECT_EQ(loaded.kind, c.kind) << "told apart by the contents";

    const auto run = renderWith(preset);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The reference never sees the preset file. It gets the settings directly, so an error in
    // encoding or loading can't cancel itself out in the comparison.
    MirelAudioProcessor reference;
    ASSERT_EQ(HostParameters::apply(reference, userSettings), "");
    expectSameParameters(reportedParameters(run.json), parametersOf(reference));
}

// The lambda supplies the last part of each test's name, so the names in the cases must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PresetKinds,
    testing::Values(KindCase{"StandaloneState", PresetFile::Kind::state, "standalone-state"},
                    KindCase{"StateXml", PresetFile::Kind::xml, "state.xml"},
                    KindCase{"VstPreset", PresetFile::Kind::vstPreset, "host.vstpreset"},
                    KindCase{"VstPresetUnderAnotherName", PresetFile::Kind::vstPreset, "preset.xml"}),
    [](const testing::TestParamInfo<KindCase>& c) { return std::string(c.param.name); });

TEST_F(Presets, SetAppliesOnTopOfThePreset)
{
    const auto preset =
        writeBytes("p.vstpreset", PresetFile::encode(savedState(userSettings), PresetFile::Kind::vstPreset));
    // Both overrides contradict the preset, which holds loudness 6.5 and Sample Peak. The choice
    // is given by index here: ceilingMode=0 has to come back as the text "True Peak".
    const auto run = renderWith(preset, {"--set", "loudness=2", "--set", "ceilingMode=0"});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    // The reference list now names loudness and ceilingMode twice, 6.5 and then 2 for loudness,
    // and apply() is expected to let the later entry win.
    auto settings = userSettings;
    settings.push_back({"loudness", "2"});
    settings.push_back({"ceilingMode", "True Peak"});
    MirelAudioProcessor reference;
    ASSERT_EQ(HostParameters::apply(reference, settings), "");
    expectSameParameters(reportedParameters(run.json), parametersOf(reference));
}

TEST_F(Presets, OldStatesMigrateAsInThePlugIn)
{
    // Version 4 kept the limiter drive apart (folded into LOUD since), version 6 a warmth
    // that no longer applies; version 1 had neither FOCUS nor CLARITY.
    struct Case
    {
        const char* name;
        juce::String xml;
        // Just the parameters the migration affects; the others in the report are not checked.
        std::vector<std::pair<const char*, double>> expected;
    };
    // In v4 the loudness of 6 and the postClipGain of 3 add up to 9, postClipGain itself ends at
    // 0, and the smile of 40 is dropped to 0. The v1 state has no version attribute at all; its
    // ceiling of -0.8 is kept, and the missing parameters must come out at the values listed.
    const Case cases[] = {
        {"v4",
         "<MIREL_LITE_PARAMS mirelLiteStateVersion=\"4\"><PARAM id=\"loudness\" value=\"6\"/>"
         "<PARAM id=\"postClipGain\" value=\"3\"/><PARAM id=\"smile\" value=\"40\"/></MIREL_LITE_PARAMS>",
         {{"loudness", 9.0}, {"postClipGain", 0.0}, {"smile", 0.0}}},
        {"v1",
         "<MIREL_LITE_PARAMS><PARAM id=\"ceiling\" value=\"-0.8\"/></MIREL_LITE_PARAMS>",
         {{"ceiling", -0.8}, {"focus", 0.0}, {"clarity", 50.0}, {"space", 0.0}}},
    };
    // Each state is tried as bare XML text and inside the binary envelope of a saved state, so
    // migration must not depend on how the state was stored.
    for (const auto& c : cases)
        for (const auto& [kind, bytes] :
             {std::pair{"xml", juce::MemoryBlock(c.xml.toRawUTF8(), c.xml.getNumBytesAsUTF8())},
              std::pair{"state", testsignals::savedStateEnvelope(c.xml)}})
        {
            // Puts the case and the kind into every failure message below; the four passes share
            // the same assertions and could not be told apart otherwise.
            SCOPED_TRACE(juce::String(c.name) + " as " + kind);
            // All passes reuse the name "old", without an extension, so the kind has to be read
            // from the bytes.
            const auto run = renderWith(writeBytes("old", bytes));
            ASSERT_EQ(run.exitCode, 0) << run.err;
            const auto reported = reportedParameters(run.json);
            for (const auto& [id, value] : c.expected)
                EXPECT_NEAR((double)reported.at(id), value, 1e-4) << id;
        }
}

TEST_F(Presets, MatchOnInThePresetRendersWithMatchAndRefusesATarget)
{
    // Everything but the MATCH switch stays at its default, so what the report says about match
    // can come from nowhere but the preset: the first render has no --match argument.
    MirelAudioProcessor processor;
    processor.postMatchSwitch(true); // the MATCH button in the editor
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    const auto preset = writeBytes("match.xml", PresetFile::encode(state, PresetFile::Kind::xml));

    const auto run = renderWith(preset);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE((bool)run.json["match"]);
    // A number must be present, but its value isn't checked here.
    EXPECT_TRUE(run.json["matchTrimDb"].isDouble());

    // The same preset that rendered above is a usage error together with a target, and the message
    // has to point to the preset, since the command line itself holds no --match.
    const auto target = renderWith(preset, {"--target-lufs", "-12"});
    EXPECT_EQ(target.exitCode, 2);
    EXPECT_NE(target.err.find("preset's MATCH on"), std::string::npos) << target.err;
}

//==============================================================================
TEST_F(Presets, SavedPresetsRenderTheSameMasterAndLoadTheSameSettings)
{
    // Rendered with --set and saved as a .vstpreset; rendered from that alone and saved as XML;
    // rendered from the XML alone: three times the same master and the same settings.
    const auto in = input();
    // 32-bit float output keeps the rounding and dither of an integer format out of the files, so
    // the sample data can be compared byte for byte further down.
    juce::StringArray args{in.getFullPathName(),
                           scratch.file("first.wav").getFullPathName(),
                           "--json",
                           "--format",
                           "wav32f",
                           "--save-preset",
                           scratch.file("saved.vstpreset").getFullPathName()};
    // Each setting becomes one "id=value" argument. The space in "Sample Peak" does no harm,
    // because the arguments are passed as an array and not split again.
    for (const auto& s : userSettings)
        args.addArray({"--set", s.id + "=" + s.value});
    const auto first = runInProcess(args);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const auto firstParameters = reportedParameters(first.json);
    const auto firstMaster = readAudio(scratch.file("first.wav"));

    // Each step loads the first file and saves the second. The second step reads what the first
    // one saved, so the order matters; nullptr ends the chain.
    const std::pair<const char*, const char*> steps[] = {{"saved.vstpreset", "saved.xml"},
                                                         {"saved.xml", nullptr}};
    for (const auto& [from, to] : steps)
    {
        SCOPED_TRACE(from);
        const auto preset = scratch.file(from);
        const auto loaded = PresetFile::load(preset, "MIREL_LITE_PARAMS");
        ASSERT_TRUE(loaded.ok()) << loaded.error;
        MirelAudioProcessor processor;
        // Restores the state as a host would, which checks the file without relying on the
        // command's own --preset handling. The render below then covers that route.
        processor.setStateInformation(loaded.state.getData(), (int)loaded.state.getSize());
        expectSameParameters(parametersOf(processor), firstParameters);

        // No --set is passed, so the settings can come from the preset alone. The output again.wav
        // is overwritten in the second step and must be read before that.
        juce::StringArray again{in.getFullPathName(),
                                scratch.file("again.wav").getFullPathName(),
                                "--quiet",
                                "--format",
                                "wav32f",
                                "--preset",
                                preset.getFullPathName()};
        if (to != nullptr)
            again.addArray({"--save-preset", scratch.file(to).getFullPathName()});
        const auto run = runInProcess(again);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto master = readAudio(scratch.file("again.wav"));
        // Must be an ASSERT: the memcmp below takes its size from the new master and would read
        // past the end of a shorter first one.
        ASSERT_EQ(master.buffer.getNumSamples(), firstMaster.buffer.getNumSamples());
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ(std::memcmp(master.buffer.getReadPointer(ch), firstMaster.buffer.getReadPointer(ch),
                                  sizeof(float) * (size_t)master.buffer.getNumSamples()),
                      0)
                << "channel " << ch;
    }

    EXPECT_TRUE(scratch.file("saved.xml").loadFileAsString().startsWith("<?xml")) << "a plain XML document";
    juce::MemoryBlock bytes;
    ASSERT_TRUE(scratch.file("saved.vstpreset").loadFileAsData(bytes));
    // A .vstpreset starts with the four bytes 'VST3' and a four-byte version, so the class ID is
    // the 32 characters from byte 8.
    EXPECT_EQ(juce::String::fromUTF8(static_cast<const char*>(bytes.getData()) + 8, 32),
              PresetFile::vst3ClassId());
}

// Follows one number through three places: the drive the target search found, as the report gives
// it, the preset saved from that run, and the parameter of a processor that loads this preset.
TEST_F(Presets, WithATargetThePresetHoldsTheDriveFound)
{
    const auto in = scratch.file("in.wav");
    ASSERT_TRUE(writeAudio(in, programme(2, rate, 4.0), rate));
    const auto preset = scratch.file("target.xml");
    const auto run = runInProcess({in.getFullPathName(), scratch.file("out.wav").getFullPathName(), "--json",
                                   "--target-lufs", "-11", "--save-preset", preset.getFullPathName()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const double drive = run.json["target"]["loudnessDb"];
    // Without this a search that left the drive at 0 could pass the comparison at the end, even if
    // the preset never received the result. The sign is left open.
    EXPECT_GT(std::abs(drive), 0.5) << "the search moved the drive";

    const auto loaded = PresetFile::load(preset, "MIREL_LITE_PARAMS");
    ASSERT_TRUE(loaded.ok()) << loaded.error;
    MirelAudioProcessor processor;
    processor.setStateInformation(loaded.state.getData(), (int)loaded.state.getSize());
    EXPECT_NEAR((double)parametersOf(processor).at("loudness"), drive, 1e-4);
}

//==============================================================================
TEST(PresetFileParse, EveryCutOfAVstPresetIsRefusedAsCutShort)
{
    // These are plain tests without the fixture, so they bring their own initialiser; it has to
    // exist before savedState() creates a processor.
    juce::ScopedJuceInitialiser_GUI juceInit;
    const auto whole = PresetFile::encode(savedState(userSettings), PresetFile::Kind::vstPreset);
    ASSERT_TRUE(PresetFile::parse(whole.getData(), whole.getSize(), "MIREL_LITE_PARAMS").ok());
    // Fewer than the four bytes of 'VST3' are no preset of any kind to tell.
    for (size_t keep = 4; keep < whole.getSize(); ++keep)
    {
        const auto loaded = PresetFile::parse(whole.getData(), keep, "MIREL_LITE_PARAMS");
        ASSERT_FALSE(loaded.ok()) << keep << " bytes";
        EXPECT_TRUE(loaded.error.contains("cut short")) << keep << " bytes: " << loaded.error;
    }
}

TEST(PresetFileParse, TheStateInsideTheVstPresetIsTheStateGiven)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    const auto state = savedState(userSettings);
    // For the XML kind the file holds text, so parse() has to rebuild the binary form around it
    // and still arrive at exactly the bytes that went in.
    for (auto kind : {PresetFile::Kind::state, PresetFile::Kind::xml, PresetFile::Kind::vstPreset})
    {
        const auto bytes = PresetFile::encode(state, kind);
        const auto loaded = PresetFile::parse(bytes.getData(), bytes.getSize(), "mirel_lite_params");
        ASSERT_TRUE(loaded.ok()) << loaded.error;
        EXPECT_EQ(loaded.state, state) << "the root is compared without case, the bytes come back unchanged";
    }
}

//==============================================================================
struct BadPreset
{
    const char* name;
    // A function, not the bytes themselves: the case list is built before any fixture exists,
    // while most of these contents need a processor. It is called inside the test, with JUCE
    // running.
    std::function<juce::MemoryBlock()> contents;
    const char* message;
};

void PrintTo(const BadPreset& c, std::ostream* os)
{
    *os << c.name;
}

juce::MemoryBlock goodVstPreset()
{
    return PresetFile::encode(savedState(userSettings), PresetFile::Kind::vstPreset);
}

juce::MemoryBlock bytesOf(const juce::String& text)
{
    // The byte count leaves out the terminating zero, so the file holds the text alone.
    return {text.toRawUTF8(), text.getNumBytesAsUTF8()};
}

/** A .vstpreset with one part changed. */
juce::MemoryBlock patched(size_t offset, const void* data, size_t size)
{
    // Overwrites in place, and the block keeps its size. Offset 8 is the class ID; offset 48 is
    // the first byte after the header of 4 + 4 + 32 + 8 bytes, where the component state begins.
    auto bytes = goodVstPreset();
    bytes.copyFrom(data, (int)offset, size);
    return bytes;
}

class BadPresets : public Presets, public testing::WithParamInterface<BadPreset>
{
};

TEST_P(BadPresets, AreAUsageErrorOfOneLineAndNothingIsWritten)
{
    const auto& c = GetParam();
    const auto in = input();
    // Every case is stored under the same .vstpreset name, even bare XML and raw states, so the
    // message must follow from the contents.
    const auto preset = writeBytes("bad.vstpreset", c.contents());
    // Taken after the input and the bad preset are written, so that anything more in the later
    // listing came from the run.
    const auto before = scratch.listing();

    // Asks for a saved preset too, so that a refusal which came too late would show up as either
    // of two new files.
    const auto result = runBinary({in.getFullPathName(), scratch.file("out.wav").getFullPathName(),
                                   "--preset", preset.getFullPathName(), "--save-preset",
                                   scratch.file("saved.vstpreset").getFullPathName()});
    EXPECT_EQ(result.exitCode, 2) << result.output;
    EXPECT_TRUE(result.output.startsWith("mirel-render: preset " + preset.getFullPathName()));
    EXPECT_TRUE(result.output.contains(c.message)) << result.output;
    // trimEnd() takes off the final line break; any that remains would mean a second line.
    EXPECT_EQ(result.output.trimEnd().indexOfChar('\n'), -1) << "one line: " << result.output;
    EXPECT_EQ(scratch.listing(), before) << "no output, no preset, no temporary file";
}

// The Garbage text contains a line break and control characters, so a message that quoted the
// contents as they are would fail the one-line check.
INSTANTIATE_TEST_SUITE_P(
    Files, BadPresets,
    testing::Values(
        BadPreset{"Empty", [] { return juce::MemoryBlock(); }, "is empty"},
        BadPreset{"Garbage", [] { return bytesOf("RIFF, or anything but a preset\n\x01\x02"); },
                  "not a Mirel Nolt preset"},
        BadPreset{"BrokenXml", [] { return bytesOf("<MIREL_LITE_PARAMS><PARAM id=\"loudness\""); },
                  "not a Mirel Nolt preset"},
        BadPreset{"XmlOfAnotherRoot", [] { return bytesOf("<?xml version=\"1.0\"?><OTHER_STATE/>"); },
                  "root element is <OTHER_STATE>"},
        BadPreset{"HeaderCutShort",
                  []
                  {
                      auto b = goodVstPreset();
                      // Byte 30 lies inside the class ID, which runs from 8 to 39, so the header
                      // itself is incomplete.
                      b.setSize(30);
                      return b;
                  },
                  "cut short"},
        BadPreset{"ChunkListCutOff",
                  []
                  {
                      auto b = goodVstPreset();
                      // One byte less is enough to break the last entry of the chunk list, which
                      // stands at the end of the file.
                      b.setSize(b.getSize() - 1);
                      return b;
                  },
                  "cut short"},
        BadPreset{"ForeignClassId", [] { return patched(8, "0123456789ABCDEF0123456789ABCDEF", 32); },
                  "belongs to another plug-in"},
        BadPreset{"ComponentStateNotOurs", [] { return patched(48, "XXXX", 4); },
                  "does not hold Mirel Nolt's saved state"},
        BadPreset{"NoComponentChunk",
                  []
                  {
                      auto b = goodVstPreset();
                      // A list entry takes 20 bytes: a four-byte ID, an eight-byte offset and an
                      // eight-byte size. Two entries make up the last 40 bytes. With the first one
                      // renamed the list stays well formed but no longer names a component state.
                      b.copyFrom("Info", (int)b.getSize() - 40, 4); // the first entry's ID
                      return b;
                  },
                  "no component state"},
        BadPreset{"PluginStateCutShort",
                  []
                  {
                      // The processor's own state without a .vstpreset around it, cut in half, so
                      // this goes through a different kind's length check than the cuts above.
                      auto b = savedState(userSettings);
                      b.setSize(b.getSize() / 2);
                      return b;
                  },
                  "cut short"},
        BadPreset{"PluginStateOfAnotherPlugIn",
                  [] { return testsignals::savedStateEnvelope("<VST3PluginState/>"); },
                  "root element is <VST3PluginState>"}),
    [](const testing::TestParamInfo<BadPreset>& c) { return std::string(c.param.name); });

TEST_F(Presets, AMissingPresetIsAUsageErrorAndSavingNeedsAPresetName)
{
    const auto in = input();
    const auto huge = scratch.file("huge.vstpreset"); // sparse: no disk space taken
    ASSERT_TRUE(huge.create().wasOk());
    // One byte over the limit, the smallest size that must be refused. resize_file() needs an
    // existing file, hence the create() before it.
    std::filesystem::resize_file(huge.getFullPathName().toStdString(),
                                 (uintmax_t)PresetFile::maxFileSize + 1);
    const auto before = scratch.listing();
    struct Case
    {
        juce::StringArray extra;
        const char* message;
    };
    // The first three fail on the file to load, the others on the name to save under: a wrong
    // extension, a folder path, and a path that --plot also uses.
    const Case cases[] = {
        {{"--preset", scratch.file("missing.vstpreset").getFullPathName()}, "no such file"},
        {{"--preset", scratch.path().getFullPathName()}, "is a folder"},
        {{"--preset", huge.getFullPathName()}, "too large for a preset"},
        {{"--save-preset", scratch.file("p.fxp").getFullPathName()}, "a .vstpreset or an .xml file"},
        {{"--save-preset", scratch.path().getFullPathName() + "/"}, "a .vstpreset or an .xml file"},
        {{"--save-preset", in.getFullPathName().replace(".wav", ".xml"), "--plot",
          in.getFullPathName().replace(".wav", ".xml")},
         "must differ"},
    };
    for (const auto& c : cases)
    {
        juce::StringArray args{in.getFullPathName(), scratch.file("out.wav").getFullPathName()};
        args.addArray(c.extra);
        const auto result = runBinary(args);
        EXPECT_EQ(result.exitCode, 2) << result.output;
        EXPECT_TRUE(result.output.contains(c.message)) << result.output;
        EXPECT_EQ(scratch.listing(), before);
    }
}

TEST_F(Presets, AFailedRenderSavesNoPreset)
{
    // The input missing.wav is never created. The command line itself is valid, so the status is 1
    // for a failed render, not 2 for a usage error, and no preset may appear although one was
    // asked for.
    const auto before = scratch.listing();
    const auto result =
        runBinary({scratch.file("missing.wav").getFullPathName(), scratch.file("out.wav").getFullPathName(),
                   "--save-preset", scratch.file("p.vstpreset").getFullPathName()});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_EQ(scratch.listing(), before);
}
} // namespace
