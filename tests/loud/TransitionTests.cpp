// The TRUE PEAK ceiling of the Client output while the host changes a setting: every
// output sample that comes from input after the change holds the new ceiling, and no
// output sample goes over the higher of the old and the new ceiling. Measured on the
// processor's output by an independent 16x interpolation around the change.
#include "LoudTestSupport.h"
#include "plugin/MirelAudioProcessor.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

using namespace loudtest;

namespace
{
struct Transition
{
    const char* name;
    // Parameter values before and after the change.
    float ceilingBefore, ceilingAfter;
    float ceilingModeBefore, ceilingModeAfter; // 0 TRUE PEAK, 1 SAMPLE PEAK
    float outputModeBefore, outputModeAfter;   // 0 Client, 1 Pre-master
    float loudBefore, loudAfter;
};

const Transition transitions[] = {
    {"Pre-master to Client", -0.3f, -0.3f, 0.0f, 0.0f, 1.0f, 0.0f, 12.0f, 12.0f},
    {"ceiling 0 to -2 dB", 0.0f, -2.0f, 0.0f, 0.0f, 0.0f, 0.0f, 12.0f, 12.0f},
    {"SAMPLE PEAK to TRUE PEAK", -0.3f, -0.3f, 1.0f, 0.0f, 0.0f, 0.0f, 12.0f, 12.0f},
    {"drive 0 to +24 dB", -0.3f, -0.3f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 24.0f},
};

enum class Programme
{
    squaresWithClicks,
    brightNoise,
    pinkWithKick,
    clicks,
};

const char* nameOf(Programme p)
{
    switch (p)
    {
    case Programme::squaresWithClicks:
        return "squares with clicks";
    case Programme::brightNoise:
        return "bright noise";
    case Programme::pinkWithKick:
        return "pink noise with a kick";
    case Programme::clicks:
        return "clicks";
    }
    return "";
}

Stereo programme(Programme p, double fs, int n)
{
    constexpr double pi = 3.14159265358979323846;
    switch (p)
    {
    case Programme::squaresWithClicks:
    {
        Stereo s = squareWave(220.0, fs, n).scaled(0.7);
        const Stereo c = clicks(fs, n);
        for (int i = 0; i < n; ++i)
        {
            s.left[(size_t)i] += 0.3f * c.left[(size_t)i];
            s.right[(size_t)i] += 0.3f * c.right[(size_t)i];
        }
        return s;
    }
    case Programme::brightNoise:
        return cymbalNoise(fs, n, 5);
    case Programme::pinkWithKick:
    {
        Stereo s = pinkFullScale(n, 9).scaled(0.6);
        const int beat = (int)(0.25 * fs);
        for (int i = 0; i < n; ++i)
        {
            const double t = (i % beat) / fs;
            const auto kick = (float)(0.5 * std::exp(-t * 20.0) *
                                      std::sin(2.0 * pi * (45.0 + 80.0 * std::exp(-t * 35.0)) * t));
            s.left[(size_t)i] += kick;
            s.right[(size_t)i] += kick;
        }
        return s;
    }
    case Programme::clicks:
        return clicks(fs, n);
    }
    return Stereo(n);
}

void set(MirelAudioProcessor& p, const char* id, float value)
{
    auto* parameter = p.parameters.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

void apply(MirelAudioProcessor& p, float ceiling, float ceilingMode, float outputMode, float loud)
{
    set(p, "ceiling", ceiling);
    set(p, "ceilingMode", ceilingMode);
    set(p, "outputMode", outputMode);
    set(p, "loudness", loud);
}

struct Measured
{
    double beforeDb; // the whole output up to the first frame from after the change
    double afterDb;  // the output from after the change
    double aroundDb; // both
};

/** Renders the programme with the change at frame `change` (a block boundary); gives
    the output and the processor's latency. */
Stereo render(const Transition& t, const Stereo& in, double fs, int block, int change, int& latency)
{
    MirelAudioProcessor p;
    apply(p, t.ceilingBefore, t.ceilingModeBefore, t.outputModeBefore, t.loudBefore);
    p.prepareToPlay(fs, block);
    latency = p.getLatencySamples();

    const int n = in.size();
    Stereo out(n);
    juce::MidiBuffer midi;
    int start = 0;
    while (start < n)
    {
        if (start == change)
            apply(p, t.ceilingAfter, t.ceilingModeAfter, t.outputModeAfter, t.loudAfter);
        int len = std::min(block, n - start);
        if (start < change)
            len = std::min(len, change - start);
        juce::AudioBuffer<float> buffer(2, len);
        buffer.copyFrom(0, 0, in.left.data() + start, len);
        buffer.copyFrom(1, 0, in.right.data() + start, len);
        p.processBlock(buffer, midi);
        std::copy(buffer.getReadPointer(0), buffer.getReadPointer(0) + len, out.left.begin() + start);
        std::copy(buffer.getReadPointer(1), buffer.getReadPointer(1) + len, out.right.begin() + start);
        start += len;
    }
    return out;
}

/** Renders as above and measures the output's true peak: up to the latency-compensated
    change, after it. */
Measured run(const Transition& t, const Stereo& in, double fs, int block, int change)
{
    int latency = 0;
    const Stereo out = render(t, in, fs, block, change, latency);
    const int n = out.size();

    // From a settled state well before the change to well after it (the whole signal feeds
    // the interpolation, so the window's edges do not ring).
    const int from = change - (int)(0.2 * fs);
    const int first = change + latency;
    const auto peakDb = [&](int a, int b)
    {
        return testsignals::toDb(std::max(testsignals::truePeak(out.left.data(), n, a, b),
                                          testsignals::truePeak(out.right.data(), n, a, b)));
    };
    // The interpolated point just before the first new frame mixes both sides: it counts
    // to the old ones.
    return {peakDb(from, first - 1), peakDb(first, n - (int)(0.01 * fs)), peakDb(from, n - (int)(0.01 * fs))};
}
} // namespace

class CeilingUnderChange : public ::testing::TestWithParam<double>
{
};

TEST_P(CeilingUnderChange, HoldsTheNewCeilingFromTheFirstFrameAfterTheChangeAndNeverExceedsTheHigherOne)
{
    const double fs = GetParam();
    const int n = (int)(1.35 * fs);
    int offsetIndex = 0;
    for (const Programme programmeKind :
         {Programme::squaresWithClicks, Programme::brightNoise, Programme::pinkWithKick, Programme::clicks})
    {
        const Stereo in = programme(programmeKind, fs, n);
        for (const Transition& t : transitions)
        {
            // The change lands at different places within the host's blocks and the
            // processor's inner chunks.
            const int offsets[] = {0, 37, 300};
            const int block = 512;
            const int change = (int)fs + offsets[offsetIndex++ % 3];
            SCOPED_TRACE(std::string(t.name) + ", " + nameOf(programmeKind) + ", change at " +
                         std::to_string(change));

            const Measured m = run(t, in, fs, block, change);
            const bool truePeakBefore = t.ceilingModeBefore < 0.5f && t.outputModeBefore < 0.5f;
            if (truePeakBefore)
            {
                EXPECT_LE(m.beforeDb, t.ceilingBefore) << "before the change";
            }
            EXPECT_LE(m.afterDb, t.ceilingAfter) << "from the first frame after the change";
            if (truePeakBefore)
            {
                EXPECT_LE(m.aroundDb, std::max(t.ceilingBefore, t.ceilingAfter));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, CeilingUnderChange, ::testing::Values(44100.0, 96000.0, 192000.0),
                         [](const ::testing::TestParamInfo<double>& rate)
                         { return std::to_string((int)rate.param); });

// A setting change moves the limiter's gain along a ramp (its look-ahead), never in a step.
// On a steady 1 kHz tone a step shows as a sample-to-sample jump beyond the tone's own
// steepest slope; a ramp over the look-ahead adds a small fraction of it. Compared with the
// steepest slope of the settled output before and after the change (same tone, both
// settings), a step of the 2 dB ceiling change near the crest would raise it by about 45 %.
class ChangeWithoutClick : public ::testing::TestWithParam<double>
{
};

TEST_P(ChangeWithoutClick, TheOutputsSteepestSlopeStaysThatOfTheSettledTone)
{
    const double fs = GetParam();
    const int n = (int)(1.35 * fs);
    const testsignals::Signal tone = testsignals::sine(1000.0, fs, n, 0.25);
    Stereo in(n);
    std::copy(tone.begin(), tone.end(), in.left.begin());
    std::copy(tone.begin(), tone.end(), in.right.begin());

    int offsetIndex = 0;
    for (const Transition& t : transitions)
    {
        const int offsets[] = {0, 37, 300, 511};
        const int change = (int)fs + offsets[offsetIndex++ % 4];
        SCOPED_TRACE(std::string(t.name) + ", change at " + std::to_string(change));
        int latency = 0;
        const Stereo out = render(t, in, fs, 512, change, latency);

        const auto steepest = [&](int a, int b)
        {
            float most = 0.0f;
            for (const auto* x : {&out.left, &out.right})
                for (int i = a + 1; i < b; ++i)
                    most = std::max(most, std::abs((*x)[(size_t)i] - (*x)[(size_t)(i - 1)]));
            return most;
        };
        const int first = change + latency;
        const int settle = (int)(0.3 * fs);
        const float before = steepest(first - settle, first - (int)(0.05 * fs));
        const float after = steepest(n - settle, n);
        const float around = steepest(first - (int)(0.01 * fs), first + (int)(0.1 * fs));
        EXPECT_GT(std::min(before, after), 0.01f) << "the tone comes through";
        EXPECT_LE(around, 1.2f * std::max(before, after))
            << "before " << before << ", after " << after << ", around the change " << around;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, ChangeWithoutClick, ::testing::Values(44100.0, 96000.0),
                         [](const ::testing::TestParamInfo<double>& rate)
                         { return std::to_string((int)rate.param); });
