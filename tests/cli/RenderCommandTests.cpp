/*
 * Tests the render command by its exit status, its messages, the files it leaves and the audio it
 * writes. Most tests call RenderCommand::run() in this process with string streams, some start the
 * binary, and one drives a RenderSession directly to look at the processor afterwards. Inputs are
 * synthesised into a scratch folder for each test. Refused or failed runs are mostly checked
 * against a folder listing, to show that nothing was added, while successful ones are read back
 * and compared in length, format or peak position.
 */
#include "CliTestFiles.h"

#include "cli/DemoMix.h"
#include "cli/RenderCommand.h"
#include "cli/RenderSession.h"

#include <gtest/gtest.h>

#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace clitest;

namespace
{
constexpr double rate = 48000.0;

/** Runs the command in this process, as main() would. */
struct InProcess
{
    // Not a status the tests expect, so a result that was never filled in can't pass for a real
    // one.
    int exitCode = -1;
    std::string out, err;
};

InProcess runHere(const juce::StringArray& args)
{
    // Separate streams let a test demand an empty error stream or parse the normal output as JSON,
    // where runBinary() hands back one combined text.
    std::ostringstream out, err;
    InProcess r;
    r.exitCode = RenderCommand::run(args, {out, err, false});
    r.out = out.str();
    r.err = err.str();
    return r;
}

class RenderCommandTest : public testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juceInit;
    ScratchFolder scratch;

    // The defaults give one second of stereo, 48000 frames, which the length check for a replaced
    // output below relies on.
    juce::File input(const juce::String& name = "in.wav", double seconds = 1.0, int channels = 2)
    {
        auto file = scratch.file(name);
        EXPECT_TRUE(writeAudio(file, programme(channels, rate, seconds), rate));
        return file;
    }
};

//==============================================================================
struct ExitCase
{
    const char* args; // {IN} a stereo test file, {OUT} a free name, {DIR} the scratch folder
    int exitCode;
    // Part of the expected output, searched for anywhere in the text.
    const char* message;
};

class ExitCodes : public RenderCommandTest, public testing::WithParamInterface<ExitCase>
{
};

TEST_P(ExitCodes, BinaryExitsWithTheStatusAndLeavesNothingBehind)
{
    const auto& c = GetParam();
    const auto in = input();
    const auto inBytes = in.getSize();
    // These two files exist in every case, also where the command line doesn't use them, so the
    // listing that follows is the same starting point for all cases. One is a .wav without audio,
    // the other a plain file used as if it were a folder.
    scratch.file("notes.wav").replaceWithText("not audio at all");
    scratch.file("blocker").replaceWithText("a file where a folder is expected");
    const auto before = scratch.listing();

    juce::StringArray args;
    // Split at the spaces first and filled in afterwards, so a scratch path that contains a space
    // still arrives as one argument. For the same reason no argument in the case list can contain
    // a space itself.
    args.addTokens(c.args, " ", "");
    for (auto& a : args)
        a = a.replace("{IN}", in.getFullPathName())
                .replace("{OUT}", scratch.file("out.wav").getFullPathName())
                .replace("{DIR}", scratch.path().getFullPathName());

    const auto result = runBinary(args);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
    EXPECT_TRUE(result.output.contains(c.message)) << result.output;
    // The listing is compared for failures alone, because a successful run may create its output.
    if (c.exitCode != 0)
    {
        EXPECT_EQ(scratch.listing(), before) << "no output and no temporary file";
        // Compares the size, not the contents.
        EXPECT_EQ(in.getSize(), inBytes) << "the input is untouched";
    }
}

// Status 2 stands for a command line that is refused, status 1 for files that can't be read or
// written. The path with /./sub/../ leads back to in.wav although the text differs, so comparing
// the strings as typed would miss that OUT is the input.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, ExitCodes,
    testing::Values(ExitCase{"--help", 0, "usage: mirel-render"}, ExitCase{"{IN}", 2, "usage:"},
                    ExitCase{"{IN} {OUT} --loud", 2, "unknown option"},
                    ExitCase{"{IN} {OUT} --set volume=3", 2, "unknown parameter 'volume'"},
                    ExitCase{"{IN} {OUT} --set loudness=30", 2, "out of range"},
                    ExitCase{"{IN} {OUT} --set ceiling=abc", 2, "not a number"},
                    ExitCase{"{IN} {OUT} --set ceilingMode=Loud", 2, "bad value"},
                    ExitCase{"{IN} {OUT} --block 0", 2, "--block"},
                    ExitCase{"{IN} {OUT} --rate 1000", 2, "--rate needs"},
                    ExitCase{"{IN} {OUT} --format wav32f --dither tpdf", 2, "integer format"},
                    ExitCase{"{IN} {OUT} --target-lufs -9 --set loudness=3", 2, "leave out --set loudness"},
                    ExitCase{"{IN} {OUT} --target-lufs -9 --match", 2, "--match"},
                    ExitCase{"{IN} {OUT} --target-lufs -9 --set outputMode=Pre-master", 2, "Pre-master"},
                    ExitCase{"{IN} {IN}", 2, "OUT is the input"},
                    ExitCase{"{IN} {DIR}/./sub/../in.wav", 2, "OUT is the input"},
                    ExitCase{"{IN} {DIR}", 2, "OUT is a folder"},
                    ExitCase{"{IN} {OUT} --plot {IN}", 2, "plot file must differ"},
                    ExitCase{"{DIR}/missing.wav {OUT}", 1, "no such file"},
                    ExitCase{"{DIR}/notes.wav {OUT}", 1, "not a readable audio file"},
                    ExitCase{"{IN} {DIR}/nofolder/out.wav", 1, "folder does not exist"},
                    ExitCase{"{IN} {DIR}/blocker/out.wav", 1, "cannot write"},
                    ExitCase{"{IN} {OUT} --plot {DIR}/nofolder/p.png", 1,
                             "nofolder/p.png: folder does not exist"}));

//==============================================================================
struct TruncatedCase
{
    // Becomes the end of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    FileKind kind;
    const char* extension;
    double keep; // fraction of the file's bytes kept (1 keeps it whole); above 1: a byte count
    // nullptr marks a file that is left whole and must render; otherwise this text must appear in
    // the error.
    const char* message;
};

void PrintTo(const TruncatedCase& c, std::ostream* os)
{
    *os << c.name;
}

class TruncatedInputs : public RenderCommandTest, public testing::WithParamInterface<TruncatedCase>
{
};

TEST_P(TruncatedInputs, ACutFileIsRefusedWithOneLineAndNothingWritten)
{
    const auto& c = GetParam();
    auto in = scratch.file(juce::String("in.") + c.extension);
    ASSERT_TRUE(writeAudio(in, programme(2, rate, 1.5), rate, c.kind));
    const auto whole = in.getSize();
    // With 0.5 half of the bytes stay, with 1000.0 exactly 1000 bytes. The comparison is a strict
    // one, so 1.0 counts as a fraction and keeps the whole file.
    const auto keep = c.keep > 1.0 ? (juce::int64)c.keep : (juce::int64)(c.keep * (double)whole);
    // Skipped for the whole files, which then go to the command exactly as the writer left them.
    if (keep < whole)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE(in.loadFileAsData(bytes));
        // The cut needs no regard for frame borders. In the AIFF case (1000 - 54) / 6 leaves 157
        // whole frames and a rest of four bytes, and the incomplete frame must not be counted.
        bytes.setSize((size_t)keep);
        ASSERT_TRUE(in.replaceWithData(bytes.getData(), bytes.getSize()));
    }
    const auto before = scratch.listing();

    const auto out = scratch.file("out.wav");
    // With --quiet, a refused file should leave nothing but the error line in the output, which is
    // what the one-line check below depends on.
    const auto result = runBinary({in.getFullPathName(), out.getFullPathName(), "--quiet"});
    // The whole files are the counter-check: a truncation test that is too strict would refuse
    // them as well.
    if (c.message == nullptr)
    {
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_TRUE(out.existsAsFile());
        return;
    }
    EXPECT_EQ(result.exitCode, 1) << result.output;
    // Takes off the final line break, so any line break still inside means more than one line.
    const auto text = result.output.trim();
    EXPECT_TRUE(text.startsWith("mirel-render: " + in.getFullPathName() + " is truncated")) << text;
    EXPECT_FALSE(text.containsAnyOf("\r\n")) << "one line: " << text;
    EXPECT_TRUE(text.contains(c.message)) << text;
    EXPECT_EQ(scratch.listing(), before) << "no output and no temporary file";
}

// 1.5 s at 48 kHz is 72000 frames. The framework's WAV header takes 104 bytes (RIFF, a JUNK
// chunk kept for an RF64 header, fmt and the data chunk's header), its AIFF header 54: 1000 bytes
// hold 224 whole frames of 16-bit stereo WAV, 2000 bytes 237 of 32-bit float, and 1000 bytes 157
// frames of 24-bit AIFF. A FLAC file cut at 1000 bytes ends before its first audio frame.
INSTANTIATE_TEST_SUITE_P(
    Formats, TruncatedInputs,
    testing::Values(
        TruncatedCase{"Wav16Whole", FileKind::wav16, "wav", 1.0, nullptr},
        TruncatedCase{"Wav16At1000Bytes", FileKind::wav16, "wav", 1000.0,
                      "header promises 72000 frames (1.500 s) but the file holds 224 frames (0.005 s)"},
        TruncatedCase{"Wav24Half", FileKind::wav24, "wav", 0.5, "header promises 72000 frames (1.500 s)"},
        TruncatedCase{"Wav32fWithinTheLastFrame", FileKind::wav32f, "wav", 2000.0,
                      "but the file holds 237 frames"},
        TruncatedCase{"Aiff24Whole", FileKind::aiff24, "aiff", 1.0, nullptr},
        TruncatedCase{"Aiff24Half", FileKind::aiff24, "aiff", 0.5, "header promises 72000 frames (1.500 s)"},
        TruncatedCase{"Aiff24At1000Bytes", FileKind::aiff24, "aiff", 1000.0, "but the file holds 157 frames"},
        TruncatedCase{"Flac24Whole", FileKind::flac24, "flac", 1.0, nullptr},
        TruncatedCase{"Flac24Half", FileKind::flac24, "flac", 0.5, "header promises 72000 frames (1.500 s)"},
        TruncatedCase{"Flac24At1000Bytes", FileKind::flac24, "flac", 1000.0,
                      "but the file holds 0 frames (0.000 s)"},
        TruncatedCase{"OggWhole", FileKind::oggVorbis, "ogg", 1.0, nullptr},
        TruncatedCase{"OggHalf", FileKind::oggVorbis, "ogg", 0.5, "Ogg stream breaks off"}),
    [](const testing::TestParamInfo<TruncatedCase>& c) { return std::string(c.param.name); });

TEST_F(RenderCommandTest, SpecialFilesAreNotReplaced)
{
    // Renaming the result onto a device or pipe would replace it (as root, /dev/null too).
    const auto in = input();
    // A named pipe stands in for devices as well, since a test can create one without special
    // rights.
    const auto pipe = scratch.file("pipe");
    ASSERT_EQ(::mkfifo(pipe.getFullPathName().toRawUTF8(), 0644), 0);
    const auto before = scratch.listing();

    // The same pipe is offered once as the audio output and once as the plot, because each is a
    // file the command would write.
    for (const auto& args :
         {juce::StringArray{in.getFullPathName(), pipe.getFullPathName()},
          juce::StringArray{in.getFullPathName(), scratch.file("out.wav").getFullPathName(), "--plot",
                            pipe.getFullPathName()}})
    {
        // The refusal has to come before the pipe is opened: opening a pipe for writing can block
        // while nobody reads from it, and the test would hang.
        const auto r = runHere(args);
        EXPECT_EQ(r.exitCode, RenderCommand::exitUsage);
        EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
        EXPECT_EQ(scratch.listing(), before);
        struct stat info;
        // The listing shows names alone, so a regular file renamed over the pipe would go
        // unnoticed there. The file type has to be asked for separately.
        ASSERT_EQ(::stat(pipe.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the pipe is still a pipe";
    }
}

TEST_F(RenderCommandTest, UnreadableInputSaysSo)
{
    // File permissions don't stop root, so the chmod below would have no effect and the render
    // would succeed.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads any file";
    const auto in = input();
    // Takes away all access, also for the owner. The command runs in this process and so under the
    // same user that was checked above.
    ASSERT_EQ(::chmod(in.getFullPathName().toRawUTF8(), 0), 0);
    const auto r = runHere({in.getFullPathName(), scratch.file("out.wav").getFullPathName()});
    ::chmod(in.getFullPathName().toRawUTF8(), 0644);
    EXPECT_EQ(r.exitCode, RenderCommand::exitFailed);
    EXPECT_NE(r.err.find("permission denied"), std::string::npos) << r.err;
}

TEST_F(RenderCommandTest, OutputThroughASymlinkToTheInputIsRefused)
{
    const auto in = input();
    const auto link = scratch.file("link.wav");
    // The link has a path of its own, so the command can recognise the input only by following the
    // link.
    ASSERT_TRUE(in.createSymbolicLink(link, true));
    // Keeps the whole contents, not just the size: a master written through the link could well be
    // as long as the input.
    const auto bytes = in.loadFileAsString();

    const auto r = runHere({in.getFullPathName(), link.getFullPathName()});
    EXPECT_EQ(r.exitCode, RenderCommand::exitUsage);
    EXPECT_NE(r.err.find("OUT is the input"), std::string::npos) << r.err;
    EXPECT_EQ(in.loadFileAsString(), bytes);
}

TEST_F(RenderCommandTest, ExistingOutputIsReplacedOnlyOnSuccess)
{
    const auto in = input();
    const auto out = scratch.file("out.wav");
    // Plain text that no render could produce, so it shows at once whether the old file survived.
    out.replaceWithText("previous master");

    // A failing render (bad parameter) leaves the old file alone ...
    EXPECT_EQ(runHere({in.getFullPathName(), out.getFullPathName(), "--set", "ceiling=1"}).exitCode, 2);
    EXPECT_EQ(out.loadFileAsString(), "previous master");

    // ... a good one replaces it.
    EXPECT_EQ(runHere({in.getFullPathName(), out.getFullPathName(), "--quiet"}).exitCode, 0);
    EXPECT_EQ(readAudio(out).buffer.getNumSamples(), (int)rate);
    // The exact list also rules out a temporary file left behind by either of the two runs.
    EXPECT_EQ(scratch.listing(), juce::StringArray({"in.wav", "out.wav"}));
}

TEST_F(RenderCommandTest, ANameThatSuggestsAnotherFormatGetsANote)
{
    const auto in = input();
    struct NameCase
    {
        const char* name;
        const char* note; // nullptr: no note
        // nullptr leaves out --format, so the format follows from the name.
        const char* format;
    };
    // An .aiff name without --format falls back to wav24 and is noted. The extension .WAV counts
    // as a match in spite of its capitals. In the last case --format wins over the name, and the
    // note says so.
    for (const auto& c : {NameCase{"out.aiff", "out.aiff is written as wav24 (.wav data)", nullptr},
                          NameCase{"out.WAV", nullptr, nullptr}, NameCase{"out.flac", nullptr, nullptr},
                          NameCase{"out.wav", "out.wav is written as flac24 (.flac data)", "flac24"}})
    {
        juce::StringArray args{in.getFullPathName(), scratch.file(c.name).getFullPathName()};
        if (c.format != nullptr)
            args.addArray({"--format", c.format});
        const auto r = runHere(args);
        // A mismatch is a note and not an error: the render must still succeed.
        ASSERT_EQ(r.exitCode, 0) << c.name << ": " << r.err;
        // These runs don't use --quiet, so a matching name must leave the error stream empty in a
        // normal run too.
        if (c.note == nullptr)
            EXPECT_EQ(r.err, "") << c.name;
        else
            EXPECT_NE(r.err.find(c.note), std::string::npos) << c.name << ": " << r.err;
    }
}

TEST_F(RenderCommandTest, MoreThanTwoChannelsIsAClearError)
{
    const auto in = scratch.file("surround.wav");
    // Three channels is the smallest number that must be refused.
    ASSERT_TRUE(writeAudio(in, programme(3, rate, 0.5), rate));
    const auto r = runHere({in.getFullPathName(), scratch.file("out.wav").getFullPathName()});
    EXPECT_EQ(r.exitCode, RenderCommand::exitFailed);
    EXPECT_NE(r.err.find("3 channels"), std::string::npos) << r.err;
    // Counts the line breaks in the untrimmed text: exactly one means a single, finished line.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
    EXPECT_EQ(scratch.listing(), juce::StringArray({"surround.wav"}));
}

TEST_F(RenderCommandTest, FullDiskFailsAndLeavesNoPartialFile)
{
    const auto disk = scratch.file("tiny");
    disk.createDirectory();
    // Mounting needs rights that an ordinary user lacks, so the test is skipped there instead of
    // failing.
    if (::mount("tmpfs", disk.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here";

    // Two seconds of 24-bit stereo take 96000 * 6 = 576000 bytes, far more than the 64 KB of the
    // small disk, so the write is sure to run out of space.
    const auto in = input("in.wav", 2.0);
    const auto r = runHere({in.getFullPathName(), disk.getChildFile("out.wav").getFullPathName()});
    // Must be read before the unmount; afterwards the folder no longer shows what was on the small
    // disk, and a leftover file would go unseen.
    const auto left = disk.findChildFiles(juce::File::findFilesAndDirectories, false, "*");
    ::umount2(disk.getFullPathName().toRawUTF8(), MNT_DETACH);

    EXPECT_EQ(r.exitCode, RenderCommand::exitFailed);
    EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
    EXPECT_TRUE(left.isEmpty()) << left[0].getFullPathName();
}

//==============================================================================
struct AlignmentCase
{
    double sampleRate;
    int blockSize;
    int clickIndex;
    int tolerance; // samples; from 88.2 kHz the input conditioner's ultrasonic low-pass delays a click's peak
                   // a little
};

class Alignment : public RenderCommandTest, public testing::WithParamInterface<AlignmentCase>
{
};

// Sends a single click through the Pre-master output and looks for its peak at the same index,
// which shows whether the delay of the processing is taken out at the start and made up for at the
// end.
TEST_P(Alignment, PreMasterClickStaysAtItsIndexAndTheLengthIsKept)
{
    const auto& c = GetParam();
    // The odd 17 samples leave an incomplete last block in every case. At 48 kHz the length is
    // 36017, which is 36 blocks of 1000 and a rest of 17.
    const int length = (int)(0.75 * c.sampleRate) + 17;
    const auto in = scratch.file("click.wav");
    ASSERT_TRUE(writeAudio(in, click(2, length, c.clickIndex, 0.5f), c.sampleRate));
    const auto out = scratch.file("out.wav");

    const auto r = runHere({in.getFullPathName(), out.getFullPathName(), "--set", "outputMode=Pre-master",
                            "--block", juce::String(c.blockSize), "--quiet", "--format", "wav32f"});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    const auto audio = readAudio(out);
    EXPECT_EQ(audio.sampleRate, c.sampleRate);
    ASSERT_EQ(audio.buffer.getNumChannels(), 2);
    // An exact match: a delay that was not removed, or a last block written out in full, would
    // change the length.
    ASSERT_EQ(audio.buffer.getNumSamples(), length);
    for (int ch = 0; ch < 2; ++ch)
    {
        const int at = peakIndex(audio.buffer.getReadPointer(ch), length);
        EXPECT_LE(std::abs(at - c.clickIndex), c.tolerance) << "channel " << ch << " peak at " << at;
        // The position alone says nothing about the level, so the click, written at 0.5, must also
        // come out clearly above silence.
        EXPECT_GT(std::abs(audio.buffer.getSample(ch, at)), 0.1f);
    }
}

// The positions cover both ends: index 3 lies in the first block, while 70000 of 72017 samples at
// 96 kHz is close to the end. The three samples allowed there are about 31 microseconds.
INSTANTIATE_TEST_SUITE_P(RatesAndBlocks, Alignment,
                         testing::Values(AlignmentCase{48000.0, 512, 12345, 0},
                                         AlignmentCase{48000.0, 64, 3, 0},
                                         AlignmentCase{48000.0, 1000, 20000, 0},
                                         AlignmentCase{44100.0, 4096, 30000, 0},
                                         AlignmentCase{96000.0, 333, 70000, 3}));

TEST_F(RenderCommandTest, MonoInputComesOutStereoWithItsLength)
{
    const auto in = input("mono.wav", 1.5, 1);
    const auto out = scratch.file("out.wav");
    ASSERT_EQ(runHere({in.getFullPathName(), out.getFullPathName(), "--quiet"}).exitCode, 0);

    const auto audio = readAudio(out);
    ASSERT_EQ(audio.buffer.getNumChannels(), 2);
    ASSERT_EQ(audio.buffer.getNumSamples(), (int)(1.5 * rate));
    const int n = audio.buffer.getNumSamples();
    const double left = audio.buffer.getRMSLevel(0, 0, n), right = audio.buffer.getRMSLevel(1, 0, n);
    // Comes before the ratio, which would mean nothing for two silent channels.
    EXPECT_GT(left, 0.01);
    // Allows 1 dB between the channels, so the test asks for a balanced result and not for
    // identical samples.
    EXPECT_NEAR(juce::Decibels::gainToDecibels(left / right), 0.0, 1.0);
}

//==============================================================================
struct FormatCase
{
    FileKind inputKind;
    const char* inputName;
    const char* formatOption; // empty: from the output name
    const char* outputName;
    // Looked for within the reader's format name, ignoring case, so a longer name such as one with
    // "file" at the end also fits.
    const char* readerFormat;
    int bits;
    bool floatingPoint;
};

class Formats : public RenderCommandTest, public testing::WithParamInterface<FormatCase>
{
};

TEST_P(Formats, ReadsAndWritesEachFormat)
{
    const auto& c = GetParam();
    const auto in = scratch.file(c.inputName);
    // Half a second at 44.1 kHz is 22050 frames. The checks at the end expect this rate and count
    // unchanged, so a conversion to another rate would fail them.
    ASSERT_TRUE(writeAudio(in, programme(2, 44100.0, 0.5), 44100.0, c.inputKind));
    const auto out = scratch.file(c.outputName);

    juce::StringArray args{in.getFullPathName(), out.getFullPathName(), "--quiet"};
    // An empty option leaves out --format altogether, so that the extension of the output name
    // decides.
    if (juce::String(c.formatOption).isNotEmpty())
        args.addArray(juce::StringArray{"--format", c.formatOption});
    const auto r = runHere(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;

    const auto audio = readAudio(out);
    EXPECT_TRUE(audio.formatName.containsIgnoreCase(c.readerFormat)) << audio.formatName;
    EXPECT_EQ(audio.bitsPerSample, c.bits);
    EXPECT_EQ(audio.floatingPoint, c.floatingPoint);
    EXPECT_EQ(audio.sampleRate, 44100.0);
    EXPECT_EQ(audio.buffer.getNumSamples(), 22050);
}

// The output depth doesn't follow the input: 16-bit and 32-bit float files both come out with 24
// bits here, and 32-bit float is written where it is asked for.
INSTANTIATE_TEST_SUITE_P(
    Files, Formats,
    testing::Values(FormatCase{FileKind::wav16, "in.wav", "", "out.wav", "WAV", 24, false},
                    FormatCase{FileKind::aiff24, "in.aiff", "wav32f", "out.wav", "WAV", 32, true},
                    FormatCase{FileKind::flac24, "in.flac", "", "out.flac", "FLAC", 24, false},
                    FormatCase{FileKind::wav32f, "in.wav", "flac24", "out.flac", "FLAC", 24, false}));

//==============================================================================
struct EndPeakCase
{
    int length;
    int clickIndex;
};

class TruePeakCoversTheEnd : public RenderCommandTest, public testing::WithParamInterface<EndPeakCase>
{
};

// Compares two numbers of one report. A true peak lies at or above the highest sample, so a lower
// value means the meter missed part of the output.
TEST_P(TruePeakCoversTheEnd, ReportedTruePeakIsAtLeastTheWrittenSamplePeak)
{
    const auto& c = GetParam();
    const auto in = scratch.file("click.wav");
    ASSERT_TRUE(writeAudio(in, click(2, c.length, c.clickIndex, 0.5f), rate));
    const auto r = runHere({in.getFullPathName(), scratch.file("out.wav").getFullPathName(), "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    // Parses the normal output alone; a note on the error stream would not disturb it.
    const auto json = juce::JSON::parse(juce::String(r.out));
    const double samplePeak = json["outputSamplePeakDbfs"];
    const double truePeak = json["truePeak"]["maxDbtp"];
    // The click goes in at 0.5, about -6 dBFS. A nearly silent output would make the comparison
    // below meaningless, so this rules it out.
    EXPECT_GT(samplePeak, -20.0);
    // The 0.01 dB leaves room for small numerical differences between the two measurements.
    EXPECT_GE(truePeak, samplePeak - 0.01);
}

// The first click is in the middle as the plain case. The others sit on the last sample or 19
// samples before it, where a meter that stops with the programme could miss the peak; the last
// file is just 10 samples long.
INSTANTIATE_TEST_SUITE_P(ClickPositions, TruePeakCoversTheEnd,
                         testing::Values(EndPeakCase{24000, 12000}, EndPeakCase{24000, 23999},
                                         EndPeakCase{24000, 23980}, EndPeakCase{10, 9}));

//==============================================================================
TEST_F(RenderCommandTest, MatchSwitchesMatchOnBeforeTheFirstBlock)
{
    const auto in = input();
    auto parsed =
        RenderOptions::parse({in.getFullPathName(), scratch.file("out.wav").getFullPathName(), "--match"});
    ASSERT_TRUE(parsed.ok());
    // Held by the test and not by the session, so its MATCH state can be read after the render.
    MirelAudioProcessor processor;
    RenderSession session(processor, parsed.options);
    // The reader takes over the released stream, and the true makes createReaderFor() delete it if
    // the file can't be opened.
    auto reader = std::unique_ptr<juce::AudioFormatReader>(
        juce::WavAudioFormat().createReaderFor(in.createInputStream().release(), true));
    // render() gives back an error text, and an empty one means success.
    ASSERT_TRUE(session.render(*reader, scratch.file("out.wav")).isEmpty());
    EXPECT_TRUE(processor.getLoudnessMatch().isOn());
    EXPECT_TRUE(session.getReport().match);
    EXPECT_EQ(processor.getLoudnessMatch().getState(), LoudnessMatch::State::tracking)
        << "MATCH followed the programme";
    // Compared exactly: the report must carry the processor's own trim as it stands after the
    // render, not a rounded or earlier value.
    EXPECT_EQ(session.getReport().matchTrimDb, processor.getLoudnessMatch().getTrimDb());
}

TEST_F(RenderCommandTest, DemoRendersThirtySecondsWithReportAndPlot)
{
    const auto out = scratch.file("demo.wav");
    const auto plot = scratch.file("demo.png");
    // The demo takes no input file, so the first path after --demo is already the output.
    const auto r = runBinary({"--demo", out.getFullPathName(), "--json", "--plot", plot.getFullPathName()});
    ASSERT_EQ(r.exitCode, 0) << r.output;

    const auto audio = readAudio(out);
    EXPECT_EQ(audio.sampleRate, DemoMix::sampleRate);
    EXPECT_EQ(audio.buffer.getNumChannels(), 2);
    EXPECT_EQ(audio.buffer.getNumSamples(), (int)(DemoMix::lengthSeconds * DemoMix::sampleRate));
    EXPECT_GT(audio.buffer.getRMSLevel(0, 0, audio.buffer.getNumSamples()), 0.01f);

    // The whole output of the binary is parsed, so any other text printed beside the report would
    // make this fail.
    const auto json = juce::JSON::parse(r.output);
    ASSERT_TRUE(json.isObject()) << r.output;
    EXPECT_EQ(json["input"].toString(), "demo");
    EXPECT_NEAR((double)json["durationSeconds"], 30.0, 1e-9);

    const auto image = juce::ImageFileFormat::loadFrom(plot);
    // Must hold before the size is read; a plot that can't be decoded gives an invalid image.
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), 1200);
    EXPECT_EQ(image.getHeight(), 720);
    // The two results are all that may remain: neither the demo's source signal nor a temporary
    // file is left in the folder.
    EXPECT_EQ(scratch.listing(), juce::StringArray({"demo.png", "demo.wav"}));
}
} // namespace
