/*
 * Checks that rendered files hold what the options ask for and that the JSON report agrees with
 * them. Most tests write a float programme into the scratch folder, render it in this process,
 * read the result back and measure it independently of the report: sample steps, peaks, loudness,
 * rate and length. The exit code is asserted before the output is examined, since the later checks
 * mean nothing after a failed render. The last test covers option parsing alone and renders
 * nothing.
 */
#include "CliTestFiles.h"

#include "cli/RenderCommand.h"
#include "cli/RenderSession.h"
#include "cli/RenderOptions.h"
#include "support/TestSignals.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using namespace clitest;

namespace
{

// Highest sample magnitude over all channels, in dB; silence gives -100 instead of minus infinity.
double filePeakDb(const Audio& audio)
{
    return juce::Decibels::gainToDecibels(audio.buffer.getMagnitude(0, audio.buffer.getNumSamples()),
                                          -100.0f);
}

class Delivery : public testing::Test
{
protected:
    // Declared before the folder so that it is destroyed after it: members go in reverse order,
    // and the folder is deleted while JUCE is still initialised.
    juce::ScopedJuceInitialiser_GUI juceInit;
    ScratchFolder scratch;

    juce::File input(double rate = 48000.0, double seconds = 3.0)
    {
        auto file = scratch.file("in.wav");
        // Float samples keep the input free of integer steps of its own. EXPECT is used because
        // ASSERT cannot appear in a function that returns a value.
        EXPECT_TRUE(writeAudio(file, programme(2, rate, seconds), rate, FileKind::wav32f));
        return file;
    }
};

//==============================================================================
struct QuantiseCase
{
    const char* format;
    const char* dither; // nullptr: the format's default
    int bits;
    const char* reportedDither;
};

class Quantisation : public Delivery, public testing::WithParamInterface<QuantiseCase>
{
};

TEST_P(Quantisation, WrittenSamplesSitOnTheFormatsStepsAndTheReportMeasuresThem)
{
    const auto& c = GetParam();
    const auto in = input();
    const auto out =
        scratch.file(juce::String("out") + (juce::String(c.format).startsWith("flac") ? ".flac" : ".wav"));
    juce::StringArray args{
        in.getFullPathName(), out.getFullPathName(), "--json", "--format", c.format, "--set", "loudness=10"};
    if (c.dither != nullptr)
        args.addArray({"--dither", c.dither});
    const auto r = runInProcess(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;

    const auto audio = readAudio(out);
    ASSERT_EQ(audio.bitsPerSample, c.bits);
    // An integer sample k reads back as k / 2^(bits - 1), so multiplying by that power must give a
    // whole number. At 16 bits the scale is 32768: a stored 12345 reads as 0.3767... and returns
    // to exactly 12345. A sample between steps leaves a fraction.
    const double scale = std::ldexp(1.0, c.bits - 1);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < audio.buffer.getNumSamples(); i += 7)
        {
            const double k = audio.buffer.getSample(ch, i) * scale;
            ASSERT_EQ(k, std::round(k)) << "channel " << ch << " frame " << i;
        }
    EXPECT_EQ(r.json["dither"].toString(), c.reportedDither);
    EXPECT_EQ(r.json["format"].toString(), c.format);
    // The reported sample peak is the file's, after quantisation.
    EXPECT_NEAR((double)r.json["outputSamplePeakDbfs"], filePeakDb(audio), 6e-4);
}

// The nullptr rows pin the defaults, tpdf at 16 bits and none at 24; the other rows show that an
// explicit choice overrides them in both directions.
INSTANTIATE_TEST_SUITE_P(Formats, Quantisation,
                         testing::Values(QuantiseCase{"wav16", nullptr, 16, "tpdf"},
                                         QuantiseCase{"flac16", "shaped", 16, "shaped"},
                                         QuantiseCase{"wav16", "none", 16, "none"},
                                         QuantiseCase{"wav24", nullptr, 24, "none"},
                                         QuantiseCase{"flac24", "tpdf", 24, "tpdf"}));

TEST_F(Delivery, FloatOutputHasNoDither)
{
    const auto r = runInProcess({input().getFullPathName(), scratch.file("out.wav").getFullPathName(),
                                 "--json", "--format", "wav32f"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Void, not the string "none" that integer formats report when undithered. A JSON null and an
    // absent key both pass.
    EXPECT_TRUE(r.json["dither"].isVoid());
    EXPECT_TRUE(r.json["target"].isVoid());
}

//==============================================================================
struct MeasureCase
{
    const char* name;
    const char* format;
    const char* settings; // space-separated --set assignments
    bool expectOvers;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it must stay
// in the namespace of MeasureCase.
void PrintTo(const MeasureCase& c, std::ostream* os)
{
    *os << c.name;
}

class WrittenMeasures : public Delivery, public testing::WithParamInterface<MeasureCase>
{
};

TEST_P(WrittenMeasures, TruePeakAndLoudnessAreThoseOfTheWrittenFile)
{
    const auto& c = GetParam();
    const auto in = input(44100.0, 4.0);
    const auto out = scratch.file("out.wav");
    juce::StringArray args{in.getFullPathName(), out.getFullPathName(), "--json", "--format", c.format};
    juce::StringArray settings;
    // Splits at spaces outside quotes and keeps the quotes in the token; unquoted() then strips
    // them from its ends. They must therefore enclose the whole assignment: "ceilingMode=Sample
    // Peak" arrives as one setting with its space intact.
    settings.addTokens(c.settings, " ", "\"");
    for (const auto& s : settings)
        args.addArray({"--set", s.unquoted()});
    const auto r = runInProcess(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto audio = readAudio(out);
    const int n = audio.buffer.getNumSamples();

    // An independent 16x interpolation of the file as read back.
    const double reference =
        testsignals::toDb(std::max(testsignals::truePeak(audio.buffer.getReadPointer(0), n),
                                   testsignals::truePeak(audio.buffer.getReadPointer(1), n)));
    const double reported = r.json["truePeak"]["maxDbtp"];
    // The report's meter reads 8 points between samples, the reference 16. A crest lies at
    // most 1/16 of a sample from the coarser grid, so at frequency f that grid can read as
    // little as cos(pi f / 8 fs) of it: up to 0.17 dB less at the Nyquist frequency (and the
    // finer grid itself up to 0.04 dB less than the crest). It never reads more than the
    // reference beyond its filter's ripple.
    EXPECT_LE(reported, reference + 0.02) << "8 interpolated points against 16";
    // At the Nyquist frequency f / fs is 1/2, so the factor is cos(pi / 16) = 0.981, which is
    // -0.17 dB.
    EXPECT_GE(reported, reference - 0.17) << "8 interpolated points against 16";
    EXPECT_GE(reported, filePeakDb(audio) - 1e-3) << "the true peak includes the samples";
    if (c.expectOvers)
    {
        // Confirms by the independent measure that the file really goes over full scale, so the
        // count below is tested on a master that has overs to find.
        EXPECT_GT(reference, 0.05);
        EXPECT_GT((int)r.json["truePeak"]["overs"], 0);
    }
    else
        EXPECT_EQ((int)r.json["truePeak"]["overs"], 0);

    // Both meters work on the same audio: the report's figure must match a measurement of the file
    // after conversion to its final sample format.
    const double integrated = r.json["loudness"]["integratedLufs"];
    EXPECT_NEAR(integrated, ebur128Integrated(audio), 0.05);
}

INSTANTIATE_TEST_SUITE_P(
    Masters, WrittenMeasures,
    testing::Values(MeasureCase{"TruePeakCeiling16Bit", "wav16", "loudness=14", false},
                    MeasureCase{"TruePeakCeiling24Bit", "wav24", "loudness=14 ceiling=-1", false},
                    // A sample-peak ceiling at 0 dBFS leaves overs between the samples.
                    MeasureCase{"SamplePeakCeilingAtFullScale", "wav16",
                                "loudness=18 ceiling=0 \"ceilingMode=Sample Peak\"", true}),
    [](const testing::TestParamInfo<MeasureCase>& c) { return std::string(c.param.name); });

//==============================================================================
TEST_F(Delivery, RateOfTheInputItselfChangesNothing)
{
    const auto in = input();
    const auto plain = scratch.file("plain.wav"), same = scratch.file("same.wav");
    ASSERT_EQ(runInProcess({in.getFullPathName(), plain.getFullPathName(), "--quiet"}).exitCode, 0);
    const auto r = runInProcess({in.getFullPathName(), same.getFullPathName(), "--json", "--rate", "48000"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    juce::MemoryBlock a, b;
    // Whole files are compared, headers included, so this also relies on two renders of one input
    // giving identical bytes.
    ASSERT_TRUE(plain.loadFileAsData(a) && same.loadFileAsData(b));
    EXPECT_TRUE(a == b) << "no conversion at the input's own rate";
    EXPECT_EQ((int)r.json["sampleRate"], 48000);
    EXPECT_EQ((int)r.json["inputSampleRate"], 48000);
}

TEST_F(Delivery, ConvertedMasterHasTheNewRateAndTheConvertedLength)
{
    const auto in = input(48000.0, 2.0);
    const auto out = scratch.file("out.wav");
    const auto r = runInProcess({in.getFullPathName(), out.getFullPathName(), "--json", "--rate", "44100"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto audio = readAudio(out);
    EXPECT_EQ(audio.sampleRate, 44100.0);
    // 2 s at 48000 Hz is 96000 frames, and 96000 * 44100 / 48000 = 88200. Extra or missing frames
    // from the converter's delay would show here.
    EXPECT_EQ(audio.buffer.getNumSamples(), 88200);
    EXPECT_EQ((int)r.json["sampleRate"], 44100);
    EXPECT_EQ((int)r.json["inputSampleRate"], 48000);
    EXPECT_EQ((int)r.json["frames"], 88200);
    EXPECT_NEAR((double)r.json["durationSeconds"], 2.0, 1e-9);
}

TEST_F(Delivery, IntegerFilesHoldTheFloatMasterRoundedToTheirSteps)
{
    // Without dither the integer file is the float master rounded to the nearest step, every
    // sample, loud ones included (a float-to-integer path scaled by 2^31 - 1 writes values
    // above half scale one step low).
    const auto in = input(48000.0, 2.0);
    const auto reference = scratch.file("float.wav");
    // Uses the same input and settings as the integer renders below, so the sample format is the
    // only intended difference between the files.
    ASSERT_EQ(runInProcess({in.getFullPathName(), reference.getFullPathName(), "--format", "wav32f", "--set",
                            "loudness=10"})
                  .exitCode,
              0);
    const auto master = readAudio(reference);
    int aboveHalfScale = 0;
    for (const auto& [format, bits] :
         {std::pair{"wav16", 16}, std::pair{"flac16", 16}, std::pair{"wav24", 24}, std::pair{"flac24", 24}})
    {
        const auto out =
            scratch.file(juce::String(format) + (juce::String(format).startsWith("flac") ? ".flac" : ".wav"));
        const auto r = runInProcess({in.getFullPathName(), out.getFullPathName(), "--format", format,
                                     "--dither", "none", "--set", "loudness=10"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto audio = readAudio(out);
        ASSERT_EQ(audio.buffer.getNumSamples(), master.buffer.getNumSamples());
        const double scale = std::ldexp(1.0, bits - 1);
        // Misses are counted and checked once per format, so a systematic error gives one failure
        // with its extent instead of stopping at the first sample.
        int wrong = 0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < audio.buffer.getNumSamples(); ++i)
            {
                // The nearest step; an exact half may go either way.
                const double exact = std::clamp(master.buffer.getSample(ch, i) * scale, -scale, scale - 1.0);
                // The expected value above is clamped to the integer range: at 16 bits a master
                // sample of 1.0 scales to 32768 but can only be stored as 32767.
                const double written = audio.buffer.getSample(ch, i) * scale;
                // For an exact value of 20000.4 only 20000 passes, since 20001 is 0.6 away; for
                // 20000.5 both neighbours pass.
                wrong += written != std::round(written) || std::abs(written - exact) > 0.5 ? 1 : 0;
                aboveHalfScale += std::abs(exact) > 0.5 * scale ? 1 : 0;
            }
        EXPECT_EQ(wrong, 0) << format;
    }
    // Guards against an empty pass: a quiet master would never reach the range where the scaling
    // error shows. The count runs over both channels and all four formats.
    EXPECT_GT(aboveHalfScale, 1000) << "the master reaches above half scale";
}

//==============================================================================
TEST(DeliveryOptions, DitherDefaultsFollowTheFormat)
{
    using D = RenderOptions::DitherChoice;
    // Parses one command line and returns the dither that would apply, whether it was given or
    // came from the default.
    auto dither = [](const char* line)
    {
        juce::StringArray args;
        // Splits at every space with no quote handling, so the lines below cannot hold arguments
        // that contain spaces.
        args.addTokens(line, " ", "");
        const auto parsed = RenderOptions::parse(args);
        EXPECT_TRUE(parsed.ok()) << line << ": " << parsed.error;
        return parsed.options.effectiveDither();
    };
    EXPECT_EQ(dither("in.wav out.wav --format wav16"), D::tpdf);
    EXPECT_EQ(dither("in.wav out.flac --format flac16"), D::tpdf);
    // With no --format, both file extensions resolve to no dither, unlike the explicit 16-bit
    // formats above.
    EXPECT_EQ(dither("in.wav out.wav"), D::none);
    EXPECT_EQ(dither("in.wav out.flac"), D::none);
    EXPECT_EQ(dither("in.wav out.wav --format wav16 --dither none"), D::none);
    EXPECT_EQ(dither("in.wav out.wav --dither shaped"), D::shaped);
    EXPECT_EQ(dither("in.wav out.wav --format wav32f"), D::none);

    // Covers both spellings, --name=value and --name value, and a value with a leading minus that
    // must not be taken for another option.
    juce::StringArray args{"in.wav", "out.wav", "--rate=44100", "--target-lufs", "-14.5"};
    const auto parsed = RenderOptions::parse(args);
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    EXPECT_EQ(parsed.options.sampleRate, 44100);
    EXPECT_TRUE(parsed.options.targetGiven);
    // -14.5 has an exact binary form, so comparing for equality is sound.
    EXPECT_EQ(parsed.options.targetLufs, -14.5);
}
} // namespace
