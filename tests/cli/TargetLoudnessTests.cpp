/*
 * Checks from two sides that a requested integrated loudness is met by finding the right drive.
 * The first tests run the command in process on the demo or a synthesised programme, then compare
 * the exit code, the JSON or text report and the files in a scratch folder with what was asked.
 * The later ones leave audio out: a plain function from drive to loudness answers each trial
 * render, so the search can be swept over many targets quickly. Both sides expect a reached target
 * to lie within 0.1 of the request, and an unreachable one to be answered with the end of the
 * drive range, -6 or +24 dB.
 */
#include "CliTestFiles.h"

#include "cli/LoudnessTargetSearch.h"
#include "cli/RenderCommand.h"
#include "cli/RenderSession.h"
#include "support/TestSignals.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>

using namespace clitest;

namespace
{

/** A quiet, dense programme: pink noise swelling at 2 Hz over a low tone, near -30 LUFS, 44.1 kHz. */
juce::AudioBuffer<float> denseProgramme()
{
    constexpr double rate = 44100.0;
    const int n = (int)(8.0 * rate);
    // The channels get different seeds, so their noise differs, while the low tone below is the
    // same in both.
    const auto left = testsignals::pinkNoise(n, 0.02, 11u), right = testsignals::pinkNoise(n, 0.02, 12u);
    const auto low = testsignals::sine(70.0, rate, n, 0.02);
    juce::AudioBuffer<float> buffer(2, n);
    for (int i = 0; i < n; ++i)
    {
        // The gain moves between 0.4 and 1.0 and scales the noise only; the tone stays steady
        // underneath.
        const float swell =
            (float)(0.7 + 0.3 * std::sin(2.0 * juce::MathConstants<double>::pi * 2.0 * i / rate));
        buffer.setSample(0, i, swell * left[(size_t)i] + low[(size_t)i]);
        buffer.setSample(1, i, swell * right[(size_t)i] + low[(size_t)i]);
    }
    return buffer;
}

class TargetLoudness : public testing::Test
{
protected:
    // Declared before the scratch folder, so JUCE is initialised first and shut down last, after
    // the folder object is gone.
    juce::ScopedJuceInitialiser_GUI juceInit;
    ScratchFolder scratch;

    /** The input arguments for a programme: "demo" or "dense". */
    juce::StringArray source(const juce::String& name)
    {
        if (name == "demo")
            return {"--demo"};
        const auto file = scratch.file("dense.wav");
        // The fixture is built anew for each test, so the file is synthesised on the first request
        // in a test and reused by later ones.
        if (!file.existsAsFile())
        {
            // A non-fatal check, because the ASSERT macros need a function that returns void.
            EXPECT_TRUE(writeAudio(file, denseProgramme(), 44100.0, FileKind::wav24));
        }
        return {file.getFullPathName()};
    }
};

//==============================================================================
struct TargetCase
{
    const char* name;
    const char* programme;
    double target;
    const char* format;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the type. Without it a failing case would be printed as raw bytes.
void PrintTo(const TargetCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReachedTargets : public TargetLoudness, public testing::WithParamInterface<TargetCase>
{
};

TEST_P(ReachedTargets, WrittenMasterHasTheTargetLoudnessWithinATenthAfterAtMostThreeRenders)
{
    const auto& c = GetParam();
    // The extension follows the format: "flac16" gives master.flac, "wav16" and "wav24" give
    // master.wav.
    const auto out =
        scratch.file(juce::String("master") + (juce::String(c.format).startsWith("flac") ? ".flac" : ".wav"));
    auto args = source(c.programme);
    args.addArray(
        {out.getFullPathName(), "--json", "--format", c.format, "--target-lufs", juce::String(c.target)});
    const auto r = runInProcess(args);
    // Fatal, since the checks below read a JSON report that a failed run need not have produced.
    ASSERT_EQ(r.exitCode, 0) << r.err;

    const auto& target = r.json["target"];
    ASSERT_TRUE(target.isObject()) << r.out;
    EXPECT_NEAR((double)target["lufs"], c.target, 1e-9);
    EXPECT_LE((int)target["renders"], 3);
    EXPECT_GE((int)target["renders"], 1);
    const double drive = target["loudnessDb"];
    EXPECT_NEAR((double)r.json["parameters"]["loudness"], drive, 1e-3)
        << "the parameters show the drive found";
    // A drive of 7.3 gives 73 and passes; 7.35 would give 73.5, which is 0.5 from a whole number,
    // and fail.
    EXPECT_NEAR(drive * 10.0, std::round(drive * 10.0), 1e-3) << "on the parameter's 0.1 dB grid";

    const double reported = r.json["loudness"]["integratedLufs"];
    EXPECT_NEAR(reported, c.target, 0.1);
    const auto audio = readAudio(out);
    ASSERT_GT(audio.sampleRate, 0.0);
    const double independent = ebur128Integrated(audio);
    EXPECT_NEAR(independent, reported, 0.03) << "libebur128 on the written file";
    // The two tolerances add up: for a target of -14 the report may say -13.9 and the file may
    // then measure -13.87.
    EXPECT_NEAR(independent, c.target, 0.1 + 0.03);
}

// The generated names become part of the test names, so each must be unique and hold only letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Programmes, ReachedTargets,
                         testing::Values(TargetCase{"DemoStreaming", "demo", -14.0, "wav16"},
                                         TargetCase{"DemoLoud", "demo", -9.0, "wav24"},
                                         TargetCase{"DemoVeryLoud", "demo", -5.5, "flac16"},
                                         TargetCase{"DemoNearTheTop", "demo", -4.0, "wav16"},
                                         TargetCase{"DemoNearTheBottom", "demo", -27.0, "wav16"},
                                         TargetCase{"DenseQuiet", "dense", -24.0, "wav16"},
                                         TargetCase{"DenseLoud", "dense", -14.0, "wav16"},
                                         TargetCase{"DenseNearTheTop", "dense", -11.2, "wav16"}),
                         [](const testing::TestParamInfo<TargetCase>& c)
                         { return std::string(c.param.name); });

TEST_F(TargetLoudness, MasterIsThePlainRenderAtTheDriveFound)
{
    // Each search pass starts from a fresh processor state: the kept pass is what a plain
    // render at its drive writes, bit for bit.
    const auto searched = scratch.file("searched.wav"), plain = scratch.file("plain.wav");
    const auto r = runInProcess(
        {"--demo", searched.getFullPathName(), "--json", "--format", "wav16", "--target-lufs", "-7"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const double drive = r.json["target"]["loudnessDb"];
    // One decimal is enough to hand over the drive without loss, because it lies on the 0.1 dB
    // grid. A coarser text would render at another drive and break the comparison of bytes.
    ASSERT_EQ(runInProcess({"--demo", plain.getFullPathName(), "--quiet", "--format", "wav16", "--set",
                            "loudness=" + juce::String(drive, 1)})
                  .exitCode,
              0);
    juce::MemoryBlock a, b;
    ASSERT_TRUE(searched.loadFileAsData(a) && plain.loadFileAsData(b));
    EXPECT_TRUE(a == b);
    // The listing also shows that the search left no file of its trial passes in the folder.
    EXPECT_EQ(scratch.listing(), juce::StringArray({"plain.wav", "searched.wav"}));
}

TEST_F(TargetLoudness, TextReportNamesTheDriveFound)
{
    const auto r = runInProcess({"--demo", scratch.file("m.wav").getFullPathName(), "--target-lufs", "-14"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The text stops after "+7.", so any tenth from +7.0 to +7.9 passes.
    EXPECT_NE(r.out.find("target              -14.0 LUFS: loudness +7."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("renders"), std::string::npos) << r.out;
}

//==============================================================================
struct UnreachableCase
{
    const char* name;
    double target;
    // Kept as text, with sign and one decimal, because it is matched against the error message.
    const char* nearestDrive;
};

void PrintTo(const UnreachableCase& c, std::ostream* os)
{
    *os << c.name;
}

// A fixture of its own, because a parameterised fixture is tied to one parameter type.
class UnreachableTargets : public TargetLoudness, public testing::WithParamInterface<UnreachableCase>
{
};

TEST_P(UnreachableTargets, ExitOneWithOneLineNamingTheNearestAndNothingWritten)
{
    const auto& c = GetParam();
    const auto out = scratch.file("master.wav");
    // An existing master stands at the output path, so the test can tell an untouched file from
    // one that was truncated, replaced or deleted.
    out.replaceWithText("previous master");
    const auto before = scratch.listing();
    const auto r = runInProcess({"--demo", out.getFullPathName(), "--target-lufs", juce::String(c.target)});
    EXPECT_EQ(r.exitCode, RenderCommand::exitFailed);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // Searching backwards from position 0 can match only at the start, so this tests the prefix of
    // the line.
    EXPECT_EQ(r.err.rfind("mirel-render: target ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("out of reach: the nearest is "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::string("LUFS at loudness ") + c.nearestDrive + " dB"), std::string::npos)
        << r.err;
    EXPECT_EQ(scratch.listing(), before);
    EXPECT_EQ(out.loadFileAsString(), "previous master");
}

INSTANTIATE_TEST_SUITE_P(Demo, UnreachableTargets,
                         testing::Values(UnreachableCase{"LouderThanTheCeilingAllows", -2.5, "+24.0"},
                                         UnreachableCase{"QuieterThanTheLowestDrive", -30.0, "-6.0"}),
                         [](const testing::TestParamInfo<UnreachableCase>& c)
                         { return std::string(c.param.name); });

//==============================================================================
// The search on curves of other shapes than its own model: renders told to it by a function.
struct Curve
{
    const char* name;
    std::function<double(double)> lufs;
    double peakToLoudness; // of the linear part, for the knee
    // The highest drive, in dB, at which a render still counts as linear. A knee of 30 lies above
    // the range and makes every render linear.
    double knee;
    int worstRenders; // the most a target in range may take
};

// Plays the renderer's part: it starts at 0 dB, reports the curve's loudness there, and asks for
// the next drive only while the search is undecided. The loop has no limit of its own, so it
// relies on the search reaching a verdict.
int searchRenders(const Curve& curve, double target, LoudnessTargetSearch::State& state, double& drive)
{
    LoudnessTargetSearch search(target, 0.1, -6.0, 24.0, 0.1);
    // The bent curves are built to agree with this ceiling: the tanh curve is at -13 at its knee,
    // and -13 + 12.7 = -0.3.
    search.setCeiling(-0.3, curve.peakToLoudness);
    double d = 0.0;
    while (true)
    {
        EXPECT_NEAR(d * 10.0, std::round(d * 10.0), 1e-9) << "on the grid";
        EXPECT_TRUE(d >= -6.0 && d <= 24.0);
        LoudnessTargetSearch::Render r;
        r.driveDb = d;
        r.lufs = curve.lufs(d);
        r.linear = d <= curve.knee;
        // With the knee at 8, a drive of 0 reports 8 dB of headroom, and a drive of 10 reports -2
        // and is not linear.
        r.headroomDb = curve.knee - d;
        r.peakToLoudnessDb = curve.peakToLoudness;
        search.add(r);
        if (search.state() != LoudnessTargetSearch::State::searching)
            break;
        d = search.nextDrive();
    }
    state = search.state();
    // Filled in for an unreachable target too, where it holds the nearest end of the range.
    drive = search.best().driveDb;
    return search.renders();
}

TEST(LoudnessTargetSearchCurves, ReachesEveryTargetInRangeFromBelowTheKnee)
{
    // Linear to a knee, then a bend that is not the search's own model.
    const Curve curves[] = {
        {"tanh", [](double d) { return d < 8.0 ? -21.0 + d : -13.0 + 9.0 * std::tanh((d - 8.0) / 9.0); },
         12.7, 8.0, 3},
        {"linear", [](double d) { return -30.0 + d; }, 12.0, 30.0, 2}};
    for (const auto& curve : curves)
    {
        int worst = 0;
        // The margin of 0.05 keeps targets inside the curve's range. The step of 0.13 is no
        // multiple of the drive grid, so many targets fall between two grid drives; on the linear
        // curve the nearer one is still at most 0.05 away.
        for (double target = curve.lufs(-6.0) + 0.05; target <= curve.lufs(24.0) - 0.05; target += 0.13)
        {
            LoudnessTargetSearch::State state;
            double drive = 0.0;
            const int renders = searchRenders(curve, target, state, drive);
            ASSERT_EQ(state, LoudnessTargetSearch::State::reached) << curve.name << " " << target;
            // Evaluates the curve again at the returned drive instead of relying on the search's
            // own record.
            EXPECT_NEAR(curve.lufs(drive), target, 0.1) << curve.name;
            worst = std::max(worst, renders);
        }
        EXPECT_LE(worst, curve.worstRenders) << curve.name;
    }
}

TEST(LoudnessTargetSearchCurves, AHardKneeCostsMoreRendersButNeverAWrongOrMissingAnswer)
{
    // A square-root bend: the slope drops at once at the knee and the loudness keeps rising,
    // unlike the measured curves. Many targets beyond the knee take more than the planned
    // renders; every one is still reached, within the tolerance, by halving the bracket.
    const Curve sqrtBend{"sqrt",
                         [](double d)
                         { return d < 4.0 ? -18.0 + d : -14.0 + 2.0 * (std::sqrt(1.0 + (d - 4.0)) - 1.0); },
                         13.7, 4.0, 4};
    int reached = 0, total = 0, worst = 0;
    // Three dB past the knee this curve has a slope of 1 / sqrt(1 + 3) = 0.5, where the tanh curve
    // still has about 0.9.
    for (double target = sqrtBend.lufs(-6.0) + 0.05; target <= sqrtBend.lufs(24.0) - 0.05; target += 0.13)
    {
        LoudnessTargetSearch::State state;
        double drive = 0.0;
        const int renders = searchRenders(sqrtBend, target, state, drive);
        ++total;
        worst = std::max(worst, renders);
        EXPECT_NE(state, LoudnessTargetSearch::State::unreachable) << target;
        if (state == LoudnessTargetSearch::State::reached)
        {
            ++reached;
            EXPECT_NEAR(sqrtBend.lufs(drive), target, 0.1);
        }
    }
    // Together with the check in the loop this leaves reached as the only accepted verdict.
    EXPECT_EQ(reached, total);
    // From the knee at 4 to the end at 24 there are 200 grid steps, and eight halvings can narrow
    // down 256.
    EXPECT_LE(worst, 12) << "three planned renders, one more, then at most eight halvings";
}

TEST(LoudnessTargetSearchCurves, TargetsBeyondEitherEndAreUnreachableAtThatEnd)
{
    const Curve curve{"tanh",
                      [](double d) { return d < 8.0 ? -21.0 + d : -13.0 + 9.0 * std::tanh((d - 8.0) / 9.0); },
                      12.7, 8.0, 4};
    struct EndCase
    {
        double target, end;
    };
    // Two targets miss the range by 0.3, just more than the tolerance of 0.1, and two miss it by
    // far.
    for (const auto& c : {EndCase{curve.lufs(24.0) + 0.3, 24.0}, EndCase{curve.lufs(-6.0) - 0.3, -6.0},
                          EndCase{-1.0, 24.0}, EndCase{-50.0, -6.0}})
    {
        LoudnessTargetSearch::State state;
        double drive = 0.0;
        const int renders = searchRenders(curve, c.target, state, drive);
        EXPECT_EQ(state, LoudnessTargetSearch::State::unreachable) << c.target;
        // Compared exactly: the search must return the end itself, not a grid value that rounding
        // has moved.
        EXPECT_EQ(drive, c.end) << c.target;
        EXPECT_LE(renders, 3) << c.target;
    }
}
} // namespace
