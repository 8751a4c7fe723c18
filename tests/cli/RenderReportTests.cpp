/*
 * Checks the figures a render reports, from the input health verdicts through the session's report
 * to the JSON and text that the binary prints. The fixture renders a file on a processor the test
 * owns, so the report can be compared with the values that processor published, with the written
 * file and with a second render by the binary. In the fixture, options are parsed and applied
 * before the session renders, and the session commits before OUT is read. The demo signal and the
 * loudness plot are tested apart from it, on known levels and on drawn pixels.
 */
#include "CliTestFiles.h"

#include "cli/DemoMix.h"
#include "cli/InputHealthSummary.h"
#include "cli/LoudnessPlot.h"
#include "cli/RenderReport.h"
#include "cli/RenderSession.h"
#include "metering/LoudnessRangeMeter.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace clitest;

namespace
{
struct VerdictCase
{
    int band;
    bool valid;
    // Position is in dB relative to the loudness of the mix: a band at -22 in a mix at -14 stands
    // at -8.
    float position, crest;
    InputHealthSummary::Verdict expected;
};

class Verdicts : public testing::TestWithParam<VerdictCase>
{
};

TEST_P(Verdicts, RateLikeTheInputHealthDisplay)
{
    const auto& c = GetParam();
    EXPECT_EQ(mirel::trizone::rate(c.valid, c.position, c.crest, InputHealthSummary::target(c.band)),
              c.expected);
}

using V = InputHealthSummary::Verdict;
// LOW accepts positions from -11.5 to -5.5 and crests from 1.0, ends included; a tenth beyond
// gives another verdict. Position outranks crest: MID at -9 reads tooQuiet with a crest of 0,
// although a crest of 4.9 is already low enough for crushed at -4. The first row is idle because
// valid is false, even though its numbers are those of the perfect row after it.
INSTANTIATE_TEST_SUITE_P(
    Zones, Verdicts,
    testing::Values(
        VerdictCase{0, false, -8.0f, 6.0f, V::idle}, VerdictCase{0, true, -8.0f, 6.0f, V::perfect},
        VerdictCase{0, true, -11.5f, 6.0f, V::perfect}, VerdictCase{0, true, -5.5f, 6.0f, V::perfect},
        VerdictCase{0, true, -11.6f, 6.0f, V::tooQuiet}, VerdictCase{0, true, -5.4f, 6.0f, V::tooLoud},
        VerdictCase{0, true, -8.0f, 1.0f, V::perfect}, VerdictCase{0, true, -8.0f, 0.9f, V::crushed},
        VerdictCase{1, true, -4.0f, 4.9f, V::crushed}, VerdictCase{1, true, -9.0f, 0.0f, V::tooQuiet},
        VerdictCase{2, true, -13.0f, 0.0f, V::tooLoud}, VerdictCase{2, true, -18.0f, 4.0f, V::perfect}));

TEST(InputHealthSummaryTicks, AveragesWhatTheDisplayShowsAndSkipsIdleTicks)
{
    PublishedMeters published;
    InputHealthSummary summary;

    // Quiet mix: every band is IDLE.
    published.inputShortTermLufs = -65.0f;
    // These ticks go into the same summary as the 200 below, so the active time checked later
    // shows whether they were skipped.
    for (int i = 0; i < 10; ++i)
        summary.tick(published);
    EXPECT_EQ(summary.band(0).verdict, V::idle);
    EXPECT_FALSE(summary.band(1).valid);

    // A steady mix at -14 LUFS: LOW 3-second level -22 dBFS (position -8), MID without a 3-second level yet.
    published.inputShortTermLufs = -14.0f;
    published.bandLevelDb[0] = -22.0f;
    published.bandLevel3sDb[0] = -22.0f;
    published.bandCrestDb[0] = 6.0f;
    // MID has a current level here but must still come out idle, because its 3-second level is
    // what decides.
    published.bandLevelDb[1] = -16.0f;
    published.bandLevel3sDb[1] = -70.0f;
    for (int i = 0; i < 200; ++i)
        summary.tick(published);

    const auto low = summary.band(0);
    EXPECT_TRUE(low.valid);
    // -22 - (-14) = -8, the same in each active tick, so the average is exact.
    EXPECT_FLOAT_EQ(low.positionDb, -8.0f);
    // Counts 200 ticks and not 210: the ten quiet ones added no time.
    EXPECT_NEAR(low.activeSeconds, 200 * InputHealthSummary::tickSeconds, 1e-9);
    EXPECT_GT(low.crestDb, 5.0f) << "crest is smoothed up from 0 like on the display";
    EXPECT_EQ(low.verdict, V::perfect);
    EXPECT_EQ(summary.band(1).verdict, V::idle);
    EXPECT_EQ(summary.band(2).verdict, V::idle);
}

//==============================================================================
class ReportFromRender : public testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juceInit;
    ScratchFolder scratch;
    RenderOptions::Parsed parsed; // the session reads its options from here
    // Declared after parsed and so destroyed before it, since it refers to those options. Tests
    // read the report and the timeline from here after the render.
    std::unique_ptr<RenderSession> session;

    /** Renders args' IN to OUT in this process, as the command does, on the caller's processor. */
    void renderWithSession(MirelAudioProcessor& processor, const juce::StringArray& args)
    {
        // args must begin with IN and OUT, which are also taken by index below. An ASSERT that
        // fails here leaves just this helper, so callers wrap the call in ASSERT_NO_FATAL_FAILURE
        // to stop as well.
        parsed = RenderOptions::parse(args);
        ASSERT_TRUE(parsed.ok()) << parsed.error;
        ASSERT_TRUE(HostParameters::apply(processor, parsed.options.settings).isEmpty());
        session = std::make_unique<RenderSession>(processor, parsed.options);
        // createReaderFor takes ownership of the released stream, and the true makes it delete the
        // stream when the file cannot be opened. The format is fixed, so IN must be a WAV file.
        std::unique_ptr<juce::AudioFormatReader> reader(
            juce::WavAudioFormat().createReaderFor(juce::File(args[0]).createInputStream().release(), true));
        ASSERT_NE(reader, nullptr);
        // Both calls return an error text that is empty on success. The commit follows a render
        // that succeeded, and tests read OUT after that.
        ASSERT_TRUE(session->render(*reader, juce::File(args[1])).isEmpty());
        ASSERT_TRUE(session->commit().isEmpty());
    }
};

/** Renders in this process and returns the session's report with the processor's published values. */
TEST_F(ReportFromRender, FiguresEqualWhatTheProcessorPublished)
{
    const auto in = scratch.file("in.wav");
    ASSERT_TRUE(writeAudio(in, programme(2, 48000.0, 4.0), 48000.0, FileKind::wav32f));
    const auto out = scratch.file("out.wav");
    // Shared by the render in this process and the binary's run, so both get the same settings and
    // block size.
    const juce::StringArray args{in.getFullPathName(),
                                 out.getFullPathName(),
                                 "--set",
                                 "loudness=8",
                                 "--block",
                                 "256",
                                 "--format",
                                 "wav32f"};

    MirelAudioProcessor processor;
    ASSERT_NO_FATAL_FAILURE(renderWithSession(processor, args));
    const auto& report = session->getReport();
    const auto& p = processor.published;

    // The integrated loudness is of the written frames; the processor's meter also heard the
    // latency's first frames and the flush, which the gating all but ignores.
    EXPECT_NEAR(report.integratedLufs, p.outputIntegratedLufs.load(), 0.01f);
    // Compared without a tolerance: the report has to carry exactly the values the processor
    // published.
    EXPECT_EQ(report.momentaryLufs, p.outputMomentaryLufs.load());
    EXPECT_EQ(report.shortTermLufs, p.outputShortTermLufs.load());
    EXPECT_EQ(report.shortTermMaxLufs, p.shortTermMaxLufs.load());
    EXPECT_EQ(report.monoShortTermLufs, p.monoShortTermLufs.load());
    EXPECT_EQ(report.inputShortTermLufs, p.inputShortTermLufs.load());
    EXPECT_EQ(report.inputIntegratedLufs, processor.getInputMeter().integratedLufs);
    // Float output: the written frames are the processor's, whose probe measured the same peaks.
    EXPECT_NEAR(report.truePeakMaxDb, p.truePeakMaxDb.load(), 1e-4f);
    EXPECT_EQ(report.overs, p.oversCount.load());
    EXPECT_EQ(report.latencySamples, processor.getLatencySamples());
    // 4 s at 48 kHz is 192000 frames, so the latency must not be counted in.
    EXPECT_EQ(report.frames, 4 * 48000);
    // Index 0 is loudness, which the arguments set to 8.
    EXPECT_FLOAT_EQ(report.parameters[0].value, 8.0f);

    // The sample peak is that of the written file.
    const auto audio = readAudio(out);
    const float filePeak = audio.buffer.getMagnitude(0, audio.buffer.getNumSamples());
    EXPECT_NEAR(report.outputSamplePeakDb, juce::Decibels::gainToDecibels(filePeak), 0.01f);

    // The timeline covers the file in 100 ms steps.
    const auto& timeline = session->getTimeline();
    ASSERT_FALSE(timeline.points.empty());
    EXPECT_NEAR(timeline.points.back().seconds, 4.0, 0.01);
    // 4.0 s in steps of 0.1 s is 40 points; one either way leaves room for how the last step is
    // counted.
    EXPECT_NEAR((double)timeline.points.size(), 40.0, 1.0);

    // The binary's JSON carries the same figures for the same render.
    auto jsonArgs = args;
    // This run writes out.wav again, so the audio of the first render has to be read before this
    // point.
    jsonArgs.add("--json");
    const auto run = runBinary(jsonArgs);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto json = juce::JSON::parse(run.output);
    ASSERT_TRUE(json.isObject()) << run.output;
    const auto& loud = json["loudness"];
    // A tolerance of 5e-4 accepts a figure rounded to three decimals: -9.1234 written as -9.123 is
    // off by 0.0004.
    EXPECT_NEAR((double)loud["integratedLufs"], report.integratedLufs, 5e-4);
    EXPECT_NEAR((double)loud["shortTermMaxLufs"], report.shortTermMaxLufs, 5e-4);
    EXPECT_NEAR((double)loud["monoShortTermLufs"], report.monoShortTermLufs, 5e-4);
    EXPECT_NEAR((double)loud["inputIntegratedLufs"], report.inputIntegratedLufs, 5e-4);
    EXPECT_NEAR((double)json["truePeak"]["maxDbtp"], report.truePeakMaxDb, 5e-4);
    EXPECT_EQ((int)json["truePeak"]["overs"], report.overs);
    EXPECT_NEAR((double)json["outputSamplePeakDbfs"], report.outputSamplePeakDb, 5e-4);
    EXPECT_NEAR((double)json["gainStages"]["limiterDb"], report.limiterDb, 5e-4);
    EXPECT_NEAR((double)json["gainStages"]["glueDb"], report.glueDb, 5e-4);
    EXPECT_EQ((int)json["latencySamples"], report.latencySamples);
    // The JSON keys are the band names in lower case, LOW becoming low.
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(json["inputHealth"][juce::Identifier(
                      juce::String(InputHealthSummary::bandName(k)).toLowerCase())]["verdict"]
                      .toString(),
                  juce::String(mirel::trizone::verdictText(report.bands[k].verdict)));
}

// The ranges come from the frames read and the frames written: a tone 10 s at -20 dBFS and
// 10 s at -30 dBFS has a range of 10 LU; driven 24 dB into the limiter, its loud half is held
// at the ceiling and the written output's range shrinks to about 5 LU.
TEST_F(ReportFromRender, LoudnessRangesOfTheInputAndOfTheWrittenOutput)
{
    const double fs = 48000.0;
    const int half = (int)(10 * fs);
    juce::AudioBuffer<float> tones(2, 2 * half);
    for (int i = 0; i < 2 * half; ++i)
    {
        // Amplitude 0.1 is -20 dBFS and 0.0316228 is -30 dBFS. The frequency is the same in both
        // halves, so the meter's weighting shifts them alike and the step of 10 dB stays 10 LU.
        const float v =
            (i < half ? 0.1f : 0.0316228f) * (float)std::sin(2.0 * 3.141592653589793 * 1000.0 * i / fs);
        tones.setSample(0, i, v);
        tones.setSample(1, i, v);
    }
    const auto in = scratch.file("tones.wav");
    ASSERT_TRUE(writeAudio(in, tones, fs, FileKind::wav32f));
    const auto out = scratch.file("out.wav");
    const juce::StringArray args{
        in.getFullPathName(), out.getFullPathName(), "--set", "loudness=24", "--format", "wav32f"};

    MirelAudioProcessor processor;
    ASSERT_NO_FATAL_FAILURE(renderWithSession(processor, args));
    const auto& report = session->getReport();

    // A range is absent when the file is too short for one, so both are checked before being
    // dereferenced.
    ASSERT_TRUE(report.inputRangeLu.has_value());
    ASSERT_TRUE(report.rangeLu.has_value());
    EXPECT_NEAR(*report.inputRangeLu, 10.0f, 0.05f);
    // With 24 dB of gain the peaks would be at +4 and -6 dBFS. The loud half stops near the
    // ceiling, -0.3 by default, which leaves a gap of somewhat under 6; the limits 3 and 7 leave
    // room for the other stages.
    EXPECT_LT(*report.rangeLu, 7.0f);
    EXPECT_GT(*report.rangeLu, 3.0f);
    const auto written = readAudio(out);
    // Also a precondition of the measurement below, which reads 2 * half frames from each channel
    // pointer.
    ASSERT_EQ(written.buffer.getNumSamples(), 2 * half);
    // Measures the file afresh as a check on the session's own figure. OUT is in float, so no
    // rounding to integer samples comes between the two.
    const auto fromFile = LoudnessRangeMeter::measure(written.buffer.getReadPointer(0),
                                                      written.buffer.getReadPointer(1), 2 * half, fs);
    ASSERT_TRUE(fromFile.has_value());
    EXPECT_NEAR(*report.rangeLu, *fromFile, 1e-3f) << "measured on exactly the frames written";

    auto jsonArgs = args;
    // Index 1 is OUT. The binary's runs get files of their own, so out.wav keeps the render that
    // was measured.
    jsonArgs.set(1, scratch.file("out2.wav").getFullPathName());
    jsonArgs.add("--json");
    const auto run = runBinary(jsonArgs);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto json = juce::JSON::parse(run.output);
    EXPECT_NEAR((double)json["loudness"]["rangeLu"], *report.rangeLu, 5e-4);
    EXPECT_NEAR((double)json["loudness"]["inputRangeLu"], *report.inputRangeLu, 5e-4);

    auto textArgs = args;
    textArgs.set(1, scratch.file("out3.wav").getFullPathName());
    const auto text = runBinary(textArgs);
    // Matches the exact spacing of the line and one decimal for each figure, so a change to the
    // report's layout has to be made here too.
    EXPECT_TRUE(text.output.contains("range (LRA)") &&
                text.output.contains(juce::String(*report.rangeLu, 1) + " LU   (input " +
                                     juce::String(*report.inputRangeLu, 1) + " LU)"))
        << text.output;
}

TEST_F(ReportFromRender, JsonHasTheDocumentedFieldsAndTypes)
{
    const auto in = scratch.file("in.wav");
    ASSERT_TRUE(writeAudio(in, programme(1, 44100.0, 1.0), 44100.0));
    // No --format is given, so the flac24 checked at the end comes from the output name.
    const auto run =
        runBinary({in.getFullPathName(), scratch.file("out.flac").getFullPathName(), "--json", "--match"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto json = juce::JSON::parse(run.output);
    ASSERT_TRUE(json.isObject()) << run.output;

    // What a field may hold. A JSON null is parsed to a void var, which the two OrNull kinds
    // accept.
    enum Kind
    {
        number,
        numberOrNull,
        text,
        textOrNull,
        boolean,
        object
    };
    auto check = [](const juce::var& parent, const char* key, Kind kind)
    {
        // Presence is tested first, because reading a missing key also gives a void var and would
        // pass as null. The ASSERT leaves just this lambda, so the remaining keys are still
        // checked.
        const juce::Identifier id(key);
        ASSERT_TRUE(parent.getDynamicObject() != nullptr && parent.getDynamicObject()->hasProperty(id))
            << key;
        const auto& v = parent[id];
        // The parser yields an integer type for a number written without a fraction, so 48000 and
        // -9.5 arrive as different types and both must count.
        const bool isNumber = v.isDouble() || v.isInt() || v.isInt64();
        switch (kind)
        {
        case number:
            EXPECT_TRUE(isNumber) << key;
            break;
        case numberOrNull:
            EXPECT_TRUE(isNumber || v.isVoid()) << key;
            break;
        case text:
            EXPECT_TRUE(v.isString()) << key;
            break;
        case textOrNull:
            EXPECT_TRUE(v.isString() || v.isVoid()) << key;
            break;
        case boolean:
            EXPECT_TRUE(v.isBool()) << key;
            break;
        case object:
            EXPECT_TRUE(v.isObject()) << key;
            break;
        }
    };

    for (auto key : {"input", "output", "format"})
        check(json, key, text);
    for (auto key : {"durationSeconds", "frames", "sampleRate", "inputChannels", "blockSize",
                     "latencySamples", "outputSamplePeakDbfs", "matchTrimDb"})
        check(json, key, number);
    check(json, "match", boolean);
    for (auto key : {"parameters", "loudness", "truePeak", "delivery", "inputHealth", "gainStages"})
        check(json, key, object);

    const auto& params = json["parameters"];
    // Ten numbers here and two texts below make up the twelve parameters. Choices are written as
    // their text, not as an index.
    for (auto key : {"loudness", "postClipGain", "softCore", "ceiling", "smile", "space", "compression",
                     "punch", "focus", "clarity"})
        check(params, key, number);
    for (auto key : {"ceilingMode", "outputMode"})
        check(params, key, text);

    for (auto key : {"momentaryLufs", "shortTermLufs", "shortTermMaxLufs", "integratedLufs",
                     "monoShortTermLufs", "inputIntegratedLufs", "inputShortTermLufs"})
        check(json["loudness"], key, number);
    for (auto key : {"rangeLu", "inputRangeLu"})
    {
        // The kind also allows a number, for longer files; this render must give null, with the
        // key still present.
        check(json["loudness"], key, numberOrNull);
        EXPECT_TRUE(json["loudness"][juce::Identifier(key)].isVoid()) << key << ": 1 s has no 3 s window";
    }
    check(json["truePeak"], "maxDbtp", number);
    check(json["truePeak"], "overs", number);
    check(json["truePeak"], "plrDb", numberOrNull);
    // Null is allowed for these, leaving out the key is not.
    for (auto key : {"monoLossLu", "streamingGainMinus14Db", "streamingGainMinus16Db", "codecExcessDb"})
        check(json["delivery"], key, numberOrNull);
    check(json["delivery"], "codecMargin", textOrNull);
    for (auto band : {"low", "mid", "high"})
    {
        const auto& b = json["inputHealth"][band];
        check(json["inputHealth"], band, object);
        for (auto key : {"positionDb", "crestDb"})
            check(b, key, numberOrNull);
        // The zone limits and the minimum crest must be numbers even when the band's own position
        // and crest are null.
        for (auto key : {"zoneLowDb", "zoneHighDb", "minCrestDb", "activeSeconds"})
            check(b, key, number);
        check(b, "verdict", text);
    }
    for (auto key : {"clarityNetsDb", "glueDb", "densityLiftDb", "clipLowDb", "clipHighDb", "limiterDb"})
        check(json["gainStages"], key, number);

    EXPECT_EQ(json["format"].toString(), "flac24");
    EXPECT_EQ((int)json["inputChannels"], 1);
    EXPECT_EQ((int)json["sampleRate"], 44100);
    EXPECT_TRUE((bool)json["match"]);
}

TEST_F(ReportFromRender, TextReportNamesEverySection)
{
    const auto in = scratch.file("in.wav");
    ASSERT_TRUE(writeAudio(in, programme(2, 48000.0, 0.5), 48000.0));
    // Neither --json nor --quiet is given, so the output is the text report.
    const auto run = runBinary({in.getFullPathName(), scratch.file("out.wav").getFullPathName()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (auto s :
         {"Loudness", "integrated", "range (LRA)", "true-peak max", "PLR", "mono loss", "streaming -14 | -16",
          "codec margin", "Input health", "LOW", "MID", "HIGH", "Gain stages", "limiter", "latency"})
        EXPECT_TRUE(run.output.contains(s)) << s;

    const auto quiet =
        runBinary({in.getFullPathName(), scratch.file("out2.wav").getFullPathName(), "--quiet"});
    // Checked because a run that failed silently would also leave the output empty.
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_TRUE(quiet.output.isEmpty()) << quiet.output;
}

//==============================================================================
TEST(DemoMixSignal, IsAboutMinus18LufsWithTransientsAndStereo)
{
    const auto mix = DemoMix::generate();
    ASSERT_EQ(mix.getNumChannels(), 2);
    ASSERT_EQ(mix.getNumSamples(), 30 * 48000);
    EXPECT_NEAR(DemoMix::integratedLoudness(mix), -18.0, 0.05);

    const float peakDb = juce::Decibels::gainToDecibels(mix.getMagnitude(0, mix.getNumSamples()));
    // Together with the upper limit below, the peak has to lie between -9 and -1 dBFS.
    EXPECT_GT(peakDb - (-18.0f), 9.0f) << "peaks well above the loudness: real transients";
    EXPECT_LT(peakDb, -1.0f);

    // Mean absolute difference of left and right, which would be 0 for a mono signal. It is summed
    // in double because adding 1440000 small terms in float would lose precision.
    double difference = 0.0;
    for (int i = 0; i < mix.getNumSamples(); ++i)
        difference += std::abs(mix.getSample(0, i) - mix.getSample(1, i));
    EXPECT_GT(difference / mix.getNumSamples(), 1e-4) << "the two channels differ";
}

TEST(DemoMixSignal, LoudnessMeasureMatchesBs1770OnASine)
{
    // A 997 Hz sine at -20 dBFS on both channels reads -20 LUFS.
    juce::AudioBuffer<float> sine(2, 48000 * 5);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < sine.getNumSamples(); ++i)
            sine.setSample(
                ch, i, 0.1f * (float)std::sin(2.0 * juce::MathConstants<double>::pi * 997.0 * i / 48000.0));
    // One channel alone would read about 3 dB less. The second doubles the power, which brings the
    // reading up to the sine's peak level of -20.
    EXPECT_NEAR(DemoMix::integratedLoudness(sine), -20.0, 0.1);
}

//==============================================================================
TEST(LoudnessPlotAxes, TimeStepAndReductionRange)
{
    // The step grows with the length and keeps the divisions few: 1 s / 0.1 = 10, 30 s / 5 = 6,
    // 240 s / 30 = 8.
    EXPECT_EQ(LoudnessPlot::timeStep(1.0), 0.1);
    EXPECT_EQ(LoudnessPlot::timeStep(30.0), 5.0);
    EXPECT_EQ(LoudnessPlot::timeStep(240.0), 30.0);
    // Even no reduction gets an axis of 6 dB. The next range is taken once the deepest value comes
    // closer than 0.5 dB to the end, so -5.5 keeps 6 and -5.6 moves to 12. A value beyond the
    // scale, such as -90, gets 48.
    EXPECT_EQ(LoudnessPlot::reductionRange(0.0f), 6.0f);
    EXPECT_EQ(LoudnessPlot::reductionRange(-5.5f), 6.0f);
    EXPECT_EQ(LoudnessPlot::reductionRange(-5.6f), 12.0f);
    EXPECT_EQ(LoudnessPlot::reductionRange(-20.0f), 24.0f);
    EXPECT_EQ(LoudnessPlot::reductionRange(-90.0f), 48.0f);
}

TEST(LoudnessPlotImage, DrawsBothCurvesInTheirPanels)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    RenderTimeline timeline;
    timeline.durationSeconds = 10.0;
    // Constant values at 0.1 s intervals from 0.1 to 10.0 s, so the curves are flat lines that are
    // easy to find by colour and panel.
    for (int i = 1; i <= 100; ++i)
    {
        RenderTimeline::Point p;
        p.seconds = i * 0.1;
        p.inputShortTermLufs = -20.0f;
        p.outputShortTermLufs = -9.0f;
        p.limiterDb = -3.0f;
        timeline.points.push_back(p);
    }
    const auto image = LoudnessPlot::draw(timeline, 800, 500);
    ASSERT_EQ(image.getWidth(), 800);

    // Count strongly coloured pixels: the orange output curve sits in the upper panel,
    // the white limiter curve in the lower one.
    int orange = 0, white = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt(x, y);
            // An orange pixel in the lower half costs 1000, more than a full row of 800 adds, so
            // even a few misplaced ones sink the count.
            if (c.getRed() > 200 && c.getGreen() > 140 && c.getGreen() < 200 && c.getBlue() < 100)
                orange += y < image.getHeight() / 2 ? 1 : -1000;
            // White in the upper half is ignored, not penalised as misplaced orange is.
            if (c.getRed() > 220 && c.getGreen() > 220 && c.getBlue() > 220 && y > image.getHeight() / 2)
                ++white;
        }
    // The limit of 300 is well under the 800 columns, leaving room for margins around the panels
    // and for softened line edges that miss the colour thresholds.
    EXPECT_GT(orange, 300);
    EXPECT_GT(white, 300);
}
} // namespace
