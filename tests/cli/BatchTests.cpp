/*
 * Exercises rendering several files in one command, from the loudness pooling and thread pool
 * underneath up to complete command lines. The Batch fixture writes generated programmes into a
 * scratch folder, builds the argument list and lists what a run left behind. Most checks then
 * compare exit code, output text, JSON and folder contents with what was asked for. Loudness is
 * checked against libebur128 run on the same audio, so the program's own meter is not its only
 * judge. Cases that differ only in options or expected text are parameterised.
 */
#include "CliTestFiles.h"

#include "cli/AlbumLoudness.h"
#include "cli/HostParameters.h"
#include "cli/ParallelJobs.h"
#include "cli/PresetFile.h"
#include "cli/RenderCommand.h"
#include "plugin/MirelAudioProcessor.h"
#include "support/TestSignals.h"

#include <ebur128.h>
#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <sstream>
#include <thread>
#include <vector>

using namespace clitest;

namespace
{
// Short files at a low rate keep the renders quick.
constexpr double rate = 22050.0;

/** The test programme at a gain (dB), as `seconds` of stereo (or mono). */
juce::AudioBuffer<float> programmeAt(double gainDb, double seconds, int channels = 2)
{
    // The gain is applied to the finished buffer, so programmes of the same length and channel
    // count differ only in level.
    auto buffer = programme(channels, rate, seconds);
    buffer.applyGain((float)juce::Decibels::decibelsToGain(gainDb));
    return buffer;
}

/** libebur128 over several programmes: each in its own state, gated together. */
struct Ebur128Album
{
    // These states belong to this object and are freed in its destructor, so an album should stay
    // in one place and not be copied.
    std::vector<ebur128_state*> states;

    ~Ebur128Album()
    {
        // The loop variable is a reference to the pointer because ebur128_destroy takes its
        // address and sets it to null.
        for (auto*& s : states)
            ebur128_destroy(&s);
    }

    void add(const juce::AudioBuffer<float>& buffer, double sampleRate)
    {
        // Both modes have to be requested here, since a state gathers the data for integrated
        // loudness and for loudness range only if it was created for them.
        auto* state = ebur128_init(2, (unsigned long)sampleRate, EBUR128_MODE_I | EBUR128_MODE_LRA);
        const int n = buffer.getNumSamples();
        std::vector<float> interleaved((size_t)n * 2);
        // For a mono buffer the channel index is clamped to 0, so the one channel is written to
        // both sides. It then reads about 3 LU louder than it would as a single channel.
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < 2; ++ch)
                interleaved[(size_t)(2 * i + ch)] =
                    buffer.getSample(std::min(ch, buffer.getNumChannels() - 1), i);
        // The count is in frames, so n is passed and not the 2 * n samples of the interleaved
        // buffer.
        ebur128_add_frames_float(state, interleaved.data(), (size_t)n);
        states.push_back(state);
    }

    double integrated()
    {
        // Pools the gating blocks of all states and applies one relative gate to them. A quiet
        // track's blocks can therefore fall out because of a loud track, which averaging per-track
        // readings would miss.
        double lufs = -70.0;
        ebur128_loudness_global_multiple(states.data(), states.size(), &lufs);
        return lufs;
    }

    double range()
    {
        double lu = 0.0;
        ebur128_loudness_range_multiple(states.data(), states.size(), &lu);
        return lu;
    }
};

/** Integrated loudness of one programme by libebur128 (mono counts as both channels). */
double loudnessOf(const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    Ebur128Album one;
    one.add(buffer, sampleRate);
    return one.integrated();
}

bool sameBytes(const juce::File& a, const juce::File& b)
{
    // The size check makes two empty files count as different, and a file that can't be read gives
    // false, so a render that wrote nothing can't pass as identical.
    juce::MemoryBlock x, y;
    return a.loadFileAsData(x) && b.loadFileAsData(y) && x.getSize() > 0 && x == y;
}

class Batch : public testing::Test
{
protected:
    // Declared before the scratch folder, so JUCE is initialised first and shut down last, after
    // the folder has been destroyed.
    juce::ScopedJuceInitialiser_GUI juceInit;
    ScratchFolder scratch;

    juce::File write(const juce::String& name, const juce::AudioBuffer<float>& buffer,
                     FileKind kind = FileKind::wav24)
    {
        auto file = scratch.file(name);
        // An EXPECT and not an ASSERT, because gtest's fatal assertions only work in functions
        // that return void.
        EXPECT_TRUE(writeAudio(file, buffer, rate, kind)) << name;
        return file;
    }

    /** The command's arguments: the inputs, --out-dir and the rest. */
    static juce::StringArray batch(const std::vector<juce::File>& inputs, const juce::File& folder,
                                   const juce::StringArray& rest)
    {
        juce::StringArray args;
        for (const auto& in : inputs)
            args.add(in.getFullPathName());
        args.addArray({"--out-dir", folder.getFullPathName()});
        args.addArray(rest);
        return args;
    }

    // Lists files and sub-folders together, so leftover temporary items show up as well. Names are
    // sorted because the directory order is not defined. A folder that was never created gives an
    // empty list, which the tests of refused or failed runs rely on.
    static juce::StringArray listing(const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*",
                                                   juce::File::FollowSymlinks::no))
            names.add(f.getFileName());
        names.sort(false);
        return names;
    }
};

//==============================================================================
TEST(AlbumLoudnessMeasure, AgreesWithLibebur128OverProgrammesOfDifferentLoudnessAndLength)
{
    // Loud, quiet and mono tracks of different lengths, and one that is mostly silence, so that
    // both gates matter: what one track's blocks count for depends on the others.
    const auto quietTail = [&]
    {
        auto b = programmeAt(-6.0, 8.0);
        // Scales the second half by 0.001, which is 60 dB down.
        b.applyGain(b.getNumSamples() / 2, b.getNumSamples() / 2, 0.001f);
        return b;
    }();
    const std::vector<juce::AudioBuffer<float>> programmes{programmeAt(0.0, 6.0), programmeAt(-14.0, 9.5),
                                                           programmeAt(-8.0, 4.3, 1), quietTail};
    Ebur128Album reference;
    std::vector<AlbumLoudness::Track> tracks;
    for (const auto& p : programmes)
    {
        tracks.push_back(AlbumLoudness::measure(p, rate));
        reference.add(p, rate);
    }
    // The pointers are gathered only once the vector is complete. Taken inside the loop above,
    // they would dangle as soon as a push_back moved the tracks.
    std::vector<const AlbumLoudness::Track*> all;
    for (const auto& t : tracks)
        all.push_back(&t);

    EXPECT_NEAR(AlbumLoudness::integratedLufs(all), reference.integrated(), 0.02);
    const auto range = AlbumLoudness::rangeLu(all);
    // Fatal, because the next line dereferences the optional.
    ASSERT_TRUE(range.has_value());
    EXPECT_NEAR(*range, reference.range(), 0.1);
    EXPECT_NEAR(tracks[1].seconds, 9.5, 1e-3);

    // Gated together, not averaged: the album is not the mean of its tracks' loudness.
    double mean = 0.0;
    // Measures each track as an album of one, so it is gated only against itself, and averages the
    // readings.
    for (const auto& t : tracks)
        mean += AlbumLoudness::integratedLufs({&t}) / (double)tracks.size();
    EXPECT_GT(std::abs(AlbumLoudness::integratedLufs(all) - mean), 1.0);

    // Silence has no reading.
    juce::AudioBuffer<float> silence(2, (int)rate * 5);
    // The AudioBuffer constructor leaves its samples uninitialised, so the silence has to be
    // written explicitly.
    silence.clear();
    const auto silent = AlbumLoudness::measure(silence, rate);
    // An exact comparison: -70 is the fixed floor returned when there is no reading, not a
    // measured value.
    EXPECT_EQ(AlbumLoudness::integratedLufs({&silent}), -70.0f);
    EXPECT_FALSE(AlbumLoudness::rangeLu({&silent}).has_value());
}

TEST(ParallelJobsRun, RunsEveryTaskOnceOnAtMostTheThreadsGivenWhileTheCallerWaits)
{
    for (const int threads : {1, 2, 5})
    {
        constexpr int count = 12;
        // Sized once at construction, since atomics can be neither copied nor moved and the vector
        // couldn't grow later.
        std::vector<std::atomic<int>> runs(count);
        std::atomic<int> running{0}, mostAtOnce{0}, ticks{0};
        ParallelJobs::run(
            count, threads,
            [&](int i)
            {
                const int now = ++running;
                int seen = mostAtOnce.load();
                // Raises the shared maximum without a lock. A failed exchange reloads seen, so the
                // loop ends either when this thread's count is stored or when another thread has
                // stored one at least as high.
                while (now > seen && !mostAtOnce.compare_exchange_weak(seen, now))
                {
                }
                // The last task waits (5 s at most) for the caller to look in while it runs.
                for (int k = 0; k < 500 && (i == count - 1 ? ticks.load() == 0 : k < 1); ++k)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                ++runs[(size_t)i];
                --running;
            },
            [&] { ++ticks; });
        // Read only after run() has returned, and a count other than 1 shows a task that was
        // skipped or handed out twice.
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(runs[(size_t)i].load(), 1) << "task " << i << ", " << threads << " threads";
        // An upper bound only: fewer tasks may overlap on a busy machine, so the test doesn't
        // demand that all threads be used at once.
        EXPECT_LE(mostAtOnce.load(), threads);
        EXPECT_GE(ticks.load(), 1) << "the caller looks after the tasks while they run";
    }
}

//==============================================================================
struct SameAsAloneCase
{
    const char* name;
    const char* options;
};

// gtest finds this overload by argument lookup and prints the case's name in failure messages
// instead of the struct's raw bytes.
void PrintTo(const SameAsAloneCase& c, std::ostream* os)
{
    *os << c.name;
}

// Batch already derives from testing::Test, so the parameter comes in through WithParamInterface.
// TestWithParam would bring in a second Test base.
class SameAsAlone : public Batch, public testing::WithParamInterface<SameAsAloneCase>
{
};

TEST_P(SameAsAlone, EveryFileIsWrittenAsItsSingleRenderBitForBitWithOneOrTwoJobs)
{
    // A preset the plug-in could have saved: GLUE and DENSITY moved from their defaults.
    const auto preset = scratch.file("settings.xml");
    {
        MirelAudioProcessor processor;
        // apply and write report errors as text, so an empty string means success and a failure
        // prints its reason.
        ASSERT_EQ(HostParameters::apply(processor, {{"punch", "85"}, {"compression", "20"}}), "");
        juce::MemoryBlock state;
        processor.getStateInformation(state);
        ASSERT_EQ(PresetFile::write(preset, state, PresetFile::Kind::xml), "");
    }
    juce::StringArray options;
    // The path is put in before the text is split at spaces, so the scratch path must not contain
    // a space itself.
    options.addTokens(juce::String(GetParam().options).replace("{PRESET}", preset.getFullPathName()), " ",
                      "");
    // The three inputs differ in container, level, length and channel count. Their stems differ
    // too, because every output gets the same extension and equal stems would collide.
    const std::vector<juce::File> inputs{write("loud.wav", programmeAt(0.0, 4.0)),
                                         write("quiet.flac", programmeAt(-12.0, 3.0), FileKind::flac24),
                                         write("mono.aiff", programmeAt(-4.0, 3.5, 1), FileKind::aiff24)};
    // Outputs take the extension of the chosen output format, so quiet.flac is expected as
    // quiet.wav unless the options ask for FLAC.
    const auto extension = options.contains("flac16") ? juce::String(".flac") : juce::String(".wav");

    // Each job count gets its own folder, so both sets of files still exist for the comparison
    // below.
    for (const char* jobs : {"1", "2"})
    {
        const auto folder = scratch.file(juce::String("jobs") + jobs);
        auto args = batch(inputs, folder, options);
        args.addArray({"--jobs", jobs, "--quiet"});
        const auto r = runInProcess(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "") << "--quiet";
        EXPECT_EQ(listing(folder),
                  juce::StringArray("loud" + extension, "mono" + extension, "quiet" + extension))
            << "every file, and nothing else left behind";
    }

    // Renders each input by itself with the same options and requires both batch results to match
    // it byte for byte. State shared between files or threads would show up here, as would any
    // dependence on the order of work.
    for (const auto& in : inputs)
    {
        const auto alone = scratch.file("alone-" + in.getFileNameWithoutExtension() + extension);
        juce::StringArray args{in.getFullPathName(), alone.getFullPathName(), "--quiet"};
        args.addArray(options);
        ASSERT_EQ(runInProcess(args).exitCode, 0);
        const auto name = in.getFileNameWithoutExtension() + extension;
        EXPECT_TRUE(sameBytes(scratch.file("jobs1").getChildFile(name), alone)) << name << ", one job";
        EXPECT_TRUE(sameBytes(scratch.file("jobs2").getChildFile(name), alone)) << name << ", two jobs";
    }
}

// The cases cover fixed controls, a loudness target found per file, conversion with dither, and a
// preset with one value overridden. Each name becomes the test's suffix, so it may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Settings, SameAsAlone,
    testing::Values(SameAsAloneCase{"Driven", "--set loudness=6 --set ceiling=-1"},
                    SameAsAloneCase{"OwnTargets", "--target-lufs -14 --format flac16"},
                    SameAsAloneCase{"Converted", "--rate 16000 --format wav16 --dither shaped"},
                    SameAsAloneCase{"FromAPreset", "--preset {PRESET} --set ceiling=-2"}),
    [](const testing::TestParamInfo<SameAsAloneCase>& c) { return std::string(c.param.name); });

TEST_F(Batch, FailingInputsAreNamedLeaveNothingAndTheOthersAreWritten)
{
    const auto good = write("good.wav", programmeAt(-3.0, 3.0));
    const auto alsoGood = write("also-good.wav", programmeAt(-9.0, 3.0));
    const auto corrupt = scratch.file("corrupt.wav");
    // The name says WAV but the content is text, so this input exists and fails only when it is
    // read as audio, unlike the missing one.
    corrupt.replaceWithText("not audio at all");
    const auto missing = scratch.file("missing.wav");
    const auto folder = scratch.file("out");

    // The two failing inputs sit between the good ones, so also-good.wav is written only if the
    // batch carries on after a failure.
    const auto r = runInProcess(batch({good, missing, corrupt, alsoGood}, folder, {"--json", "--jobs", "2"}));
    EXPECT_EQ(r.exitCode, RenderCommand::exitFailed);
    EXPECT_EQ(listing(folder), juce::StringArray({"also-good.wav", "good.wav"}));

    // One line per failure, naming its file.
    juce::StringArray lines;
    // The final newline is trimmed first so that the line count equals the number of messages.
    lines.addLines(juce::String(r.err).trimEnd());
    ASSERT_EQ(lines.size(), 2) << r.err;
    // Messages are expected in input order, missing before corrupt, even though two jobs may
    // finish them the other way round.
    EXPECT_TRUE(lines[0].startsWith("mirel-render: ") && lines[0].contains(missing.getFullPathName()));
    EXPECT_TRUE(lines[0].contains("no such file"));
    EXPECT_TRUE(lines[1].startsWith("mirel-render: ") && lines[1].contains(corrupt.getFullPathName()));

    // The JSON still holds every file, in the order given, with the failures' reasons.
    const auto* files = r.json["files"].getArray();
    // getArray returns null when the output isn't the expected JSON, so this has to stop the test
    // before the pointer is used.
    ASSERT_NE(files, nullptr) << r.out;
    ASSERT_EQ(files->size(), 4);
    EXPECT_EQ((*files)[1]["input"].toString(), missing.getFullPathName());
    // A failed file still reports the path it would have been written to, although nothing is
    // there.
    EXPECT_EQ((*files)[1]["output"].toString(), folder.getChildFile("missing.wav").getFullPathName());
    EXPECT_TRUE((*files)[1]["error"].toString().contains("no such file"));
    EXPECT_TRUE((*files)[2]["error"].toString().isNotEmpty());
    EXPECT_FALSE((*files)[2].hasProperty("loudness"));
    EXPECT_FALSE((*files)[0].hasProperty("error"));
    EXPECT_EQ((int)r.json["album"]["written"], 2);
    EXPECT_EQ((int)r.json["album"]["failed"], 2);
}

TEST_F(Batch, AnInterruptedBatchLeavesNothingBehind)
{
    const auto a = write("a.wav", programmeAt(0.0, 3.0)), b = write("b.wav", programmeAt(-6.0, 3.0));
    for (const char* mode : {"alone", "album"})
    {
        const auto folder = scratch.file(juce::String("out-") + mode);
        auto args = batch({a, b}, folder, {});
        if (juce::String(mode) == "album")
            args.addArray({"--album", "--target-lufs", "-14"});
        // The flag is already set when the run starts, so the interruption doesn't depend on
        // timing. Both the plain batch and the album path have to notice it.
        const std::atomic<bool> cancel{true};
        std::ostringstream out, err;
        EXPECT_EQ(RenderCommand::run(args, {out, err, false}, &cancel), RenderCommand::exitFailed) << mode;
        EXPECT_NE(err.str().find("interrupted"), std::string::npos) << err.str();
        EXPECT_EQ(listing(folder), juce::StringArray()) << mode;
    }
}

//==============================================================================
struct RefusedCase
{
    const char* name;
    const char* args; // {A} {B} two inputs, {SUB} a sub-folder's input named like A, {DIR} the inputs' folder
    const char* message;
};

void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

class RefusedBatches : public Batch, public testing::WithParamInterface<RefusedCase>
{
};

TEST_P(RefusedBatches, ExitTwoWithOneLineBeforeAnythingIsWritten)
{
    const auto& c = GetParam();
    const auto a = write("a.wav", programmeAt(0.0, 1.0));
    const auto b = write("b.wav", programmeAt(0.0, 1.0));
    scratch.file("sub").createDirectory();
    const auto sub = scratch.file("sub/a.flac");
    ASSERT_TRUE(writeAudio(sub, programmeAt(0.0, 1.0), rate, FileKind::flac24));
    // Serves two cases: as an output folder that is really a file, and as a preset that doesn't
    // parse.
    scratch.file("plain-file").replaceWithText("x");
    // Taken after all the inputs exist, so any difference at the end comes from the command
    // itself.
    const auto before = scratch.listing();

    juce::StringArray args;
    // Paths are filled in before the split at spaces, so here too the scratch path must be free of
    // them.
    args.addTokens(juce::String(c.args)
                       .replace("{A}", a.getFullPathName())
                       .replace("{B}", b.getFullPathName())
                       .replace("{SUB}", sub.getFullPathName())
                       .replace("{DIR}", scratch.path().getFullPathName()),
                   " ", "");
    const auto r = runInProcess(args);
    EXPECT_EQ(r.exitCode, RenderCommand::exitUsage);
    EXPECT_EQ(r.out, "");
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix.
    EXPECT_EQ(r.err.rfind("mirel-render: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(scratch.listing(), before) << "nothing written, no folder made";
}

// Each case breaks one rule and names a piece of the message that identifies it. In the first,
// a.wav and sub/a.flac share the stem a and so lead to the same output name. In the third, the
// output folder is the inputs' own, so a.wav would land on itself.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, RefusedBatches,
    testing::Values(
        RefusedCase{"TwoInputsOntoOneName", "{A} {B} {SUB} --out-dir {DIR}/out", "would both be written to"},
        RefusedCase{"OneInputTwice", "{A} {A} --out-dir {DIR}/out", "would both be written to"},
        RefusedCase{"OutputOntoAnInput", "{A} {B} --out-dir {DIR}", "would replace the input"},
        RefusedCase{"FolderIsAFile", "{A} --out-dir {DIR}/plain-file", "not a folder"},
        RefusedCase{"SeveralInputsWithoutAFolder", "{A} {B} {SUB}", "--out-dir"},
        RefusedCase{"ZeroJobs", "{A} {B} --out-dir {DIR}/out --jobs 0", "--jobs needs"},
        RefusedCase{"JobsNotANumber", "{A} {B} --out-dir {DIR}/out --jobs two", "--jobs needs"},
        RefusedCase{"AlbumWithoutTarget", "{A} {B} --out-dir {DIR}/out --album",
                    "--album needs --target-lufs"},
        RefusedCase{"PlotOfABatch", "{A} {B} --out-dir {DIR}/out --plot {DIR}/p.png", "--plot"},
        RefusedCase{"PresetSavedFromABatch", "{A} {B} --out-dir {DIR}/out --save-preset {DIR}/s.xml",
                    "--save-preset"},
        RefusedCase{"NotAPreset", "{A} {B} --out-dir {DIR}/out --preset {DIR}/plain-file",
                    "not a Mirel Nolt preset"},
        RefusedCase{"BadSetting", "{A} {B} --out-dir {DIR}/out --set loudness=99", "out of range"},
        RefusedCase{"TargetInPreMaster",
                    "{A} --out-dir {DIR}/out --target-lufs -9 --set outputMode=Pre-master", "Pre-master"}),
    [](const testing::TestParamInfo<RefusedCase>& c) { return std::string(c.param.name); });

//==============================================================================
TEST_F(Batch, SummaryTableHasARowPerFileAndTheAlbum)
{
    const auto a = write("first.wav", programmeAt(0.0, 3.0)),
               b = write("second.wav", programmeAt(-10.0, 3.0));
    const auto missing = scratch.file("third.wav");
    // The third input doesn't exist, so the run fails as a whole but still has to print the table
    // for the other two.
    const auto r = runInProcess(batch({a, b, missing}, scratch.file("out"), {"--set", "loudness=3"}));
    EXPECT_EQ(r.exitCode, RenderCommand::exitFailed);

    juce::StringArray lines;
    lines.addLines(juce::String(r.out).trimEnd());
    // Finds a row by its first column. The added space stops a name from matching a longer one,
    // and a missing row comes back empty, so the checks on it fail instead of reading another
    // line.
    auto rowOf = [&lines](const juce::String& name)
    {
        for (const auto& line : lines)
            if (line.trimStart().startsWith(name + " "))
                return line;
        return juce::String();
    };
    EXPECT_TRUE(lines[0].contains("2 of 3 files written")) << r.out;
    EXPECT_TRUE(lines[1].contains("file") && lines[1].contains("integrated") && lines[1].contains("LRA") &&
                lines[1].contains("true peak") && lines[1].contains("PLR") && lines[1].contains("drive"))
        << r.out;
    for (const auto& name : {"first.wav", "second.wav"})
    {
        // Three seconds show as 0:03.0, and the fixed loudness of 3 appears in the drive column as
        // +3.0 dB.
        const auto row = rowOf(name);
        EXPECT_TRUE(row.contains("0:03.0") && row.contains(" LUFS") && row.contains(" LU ") &&
                    row.contains(" dBTP") && row.contains("+3.0 dB"))
            << name << ":\n"
            << r.out;
    }
    EXPECT_TRUE(rowOf("third.wav").contains("failed: ")) << r.out;
    // The album's length is 3 + 3 seconds: the failed file adds nothing.
    EXPECT_TRUE(rowOf("album").contains("0:06.0")) << r.out;
}

//==============================================================================
class Album : public Batch
{
protected:
    /** A quiet and a loud track 12 dB apart, and a short interlude in between. */
    std::vector<juce::File> tracks()
    {
        // The leading digits make the sorted folder listing match the track order. The interlude
        // is also mono, so one album mixes channel counts.
        return {write("1 loud.wav", programmeAt(0.0, 6.0)),
                write("2 interlude.wav", programmeAt(-18.0, 2.0, 1)),
                write("3 quiet.wav", programmeAt(-12.0, 6.0))};
    }
};

struct AlbumCase
{
    const char* name;
    double target;
    double balanceLu; // how far the loud and the quiet track may move apart or together
};

void PrintTo(const AlbumCase& c, std::ostream* os)
{
    *os << c.name;
}

class AlbumTargets : public Album, public testing::WithParamInterface<AlbumCase>
{
};

// The files are measured again from disk, so the check covers what was written and not only what
// the command reports. One shared drive is what preserves the balance, since a separate target per
// track would pull the loud and quiet ones together.
TEST_P(AlbumTargets, OneDriveForEveryTrackPutsTheAlbumOnTheTargetAndKeepsTheTracksApart)
{
    const auto inputs = tracks();
    const auto folder = scratch.file("album");
    const double target = GetParam().target;
    const auto r = runInProcess(
        batch(inputs, folder,
              {"--album", "--target-lufs", juce::String(target, 1), "--json", "--format", "wav16"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;

    const auto* files = r.json["files"].getArray();
    ASSERT_NE(files, nullptr) << r.out;
    ASSERT_EQ(files->size(), 3);
    const double drive = r.json["album"]["target"]["loudnessDb"];
    // A drive of 5.3 dB gives 53, a whole number. The tolerance absorbs the rounding of a decimal
    // step held in binary.
    EXPECT_NEAR(drive * 10.0, std::round(drive * 10.0), 1e-3) << "on the parameter's 0.1 dB grid";
    EXPECT_GE((int)r.json["album"]["target"]["renders"], 1);

    Ebur128Album written, read;
    std::vector<double> inputLoudness, outputLoudness;
    for (size_t k = 0; k < inputs.size(); ++k)
    {
        const auto& f = (*files)[(int)k];
        // The drive is checked twice per file: as the parameter the render used and, on the next
        // line, as the result of the target search.
        EXPECT_NEAR((double)f["parameters"]["loudness"], drive, 1e-3) << "the same drive for every track";
        EXPECT_NEAR((double)f["target"]["loudnessDb"], drive, 1e-3);
        const auto in = readAudio(inputs[k]);
        const auto out = readAudio(juce::File(f["output"].toString()));
        // A rate of 0 marks a file that couldn't be read, which must stop the test before its
        // empty buffer is measured.
        ASSERT_GT(out.sampleRate, 0.0);
        // The render must not add or drop samples, so any delay in the processing has to be made
        // up for.
        EXPECT_EQ(out.buffer.getNumSamples(), in.buffer.getNumSamples());
        written.add(out.buffer, out.sampleRate);
        read.add(in.buffer, in.sampleRate);
        inputLoudness.push_back(loudnessOf(in.buffer, in.sampleRate));
        // Kept in input order, so index 0 is the loud track and index 2 the quiet one in the
        // balance check below.
        outputLoudness.push_back(ebur128Integrated(out));
        EXPECT_NEAR((double)f["loudness"]["integratedLufs"], outputLoudness.back(), 0.03);
    }

    // The album, measured independently on the written files, is on the target.
    const double album = written.integrated();
    // The 0.1 is the allowed miss of the target itself, and the 0.02 is the same margin between
    // the two meters as in the album measurement test above.
    EXPECT_NEAR(album, target, 0.1 + 0.02);
    EXPECT_NEAR((double)r.json["album"]["integratedLufs"], album, 0.02);
    // The loud and the quiet track stay about as far apart as they came in.
    EXPECT_NEAR(outputLoudness[0] - outputLoudness[2], inputLoudness[0] - inputLoudness[2],
                GetParam().balanceLu);
    // The names carry over unchanged, and nothing from the search for the drive may remain beside
    // them.
    EXPECT_EQ(listing(folder), juce::StringArray({"1 loud.wav", "2 interlude.wav", "3 quiet.wav"}));
}

// At -17 LUFS the drive leaves the chain linear; at -11 the limiter holds the loud track back a little.
INSTANTIATE_TEST_SUITE_P(Targets, AlbumTargets,
                         testing::Values(AlbumCase{"Linear", -17.0, 0.05}, AlbumCase{"Limited", -11.0, 0.6}),
                         [](const testing::TestParamInfo<AlbumCase>& c)
                         { return std::string(c.param.name); });

TEST_F(Album, AnUnreachableTargetNamesTheNearestAndWritesNothing)
{
    const auto folder = scratch.file("album");
    const auto r = runInProcess(batch(tracks(), folder, {"--album", "--target-lufs", "-1"}));
    EXPECT_EQ(r.exitCode, RenderCommand::exitFailed);
    // One newline means one message for the whole album, not one per track.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("mirel-render: album target -1.0 LUFS is out of reach: the nearest is ", 0), 0u)
        << r.err;
    // The nearest reachable loudness is reported together with the drive that gives it, here +24.0
    // dB.
    EXPECT_NE(r.err.find("LUFS at loudness +24.0 dB"), std::string::npos) << r.err;
    EXPECT_EQ(listing(folder), juce::StringArray());
}

TEST_F(Album, SummaryShowsEveryTracksLoudnessAndTheAlbums)
{
    const auto r = runInProcess(batch(tracks(), scratch.file("album"), {"--album", "--target-lufs", "-18"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const auto& name : {"1 loud.wav", "2 interlude.wav", "3 quiet.wav", "album "})
        EXPECT_NE(r.out.find(name), std::string::npos) << name << "\n" << r.out;
    // The closing line is matched only up to the drive, whose value depends on the programme and
    // isn't fixed by this test.
    EXPECT_NE(r.out.find("album target -18.0 LUFS: loudness "), std::string::npos) << r.out;
}
} // namespace
