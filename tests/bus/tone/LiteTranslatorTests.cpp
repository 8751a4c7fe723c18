#include "ToneTestHelpers.h"

#include "dsp/bus/LiteTranslator.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace tonetest;

namespace
{
constexpr double pi = 3.14159265358979323846;

template <typename Focus>
Stereo runTranslator(double fs, const Stereo& x, Focus focus, const std::vector<int>& blocks = {256})
{
    juce::ScopedNoDenormals noDenormals;
    LiteTranslator translator;
    translator.setAmount(amountOf(focus(0)));
    translator.prepare(fs, *std::max_element(blocks.begin(), blocks.end()));
    return runInBlocks(x, blocks,
                       [&](float* l, float* r, int n, int start)
                       {
                           translator.setAmount(amountOf(focus(start)));
                           translator.process(l, r, n);
                       });
}

Stereo runTranslator(double fs, const Stereo& x, float focus)
{
    return runTranslator(fs, x, [focus](int) { return focus; });
}

/** Level of harmonic f relative to the bass envelope that FOCUS aims at, at amount a. */
double targetLevel(int harmonic, double f0, double a)
{
    const double weights[4] = {1.0, 0.7, 0.45, 0.3};
    const double f = harmonic * f0;
    const double hp = std::pow(f / 144.0, 2.0) / std::sqrt(1.0 + std::pow(f / 144.0, 4.0));
    const double lp = 1.0 / std::sqrt(1.0 + std::pow(f / 700.0, 4.0));
    return weights[harmonic - 2] * a * hp * lp;
}

/** Magnitude of the fourth-order Linkwitz-Riley low-pass at 120 Hz (bilinear). */
double bassFilterGain(double f, double fs)
{
    const double r = std::tan(pi * f / fs) / std::tan(pi * 120.0 / fs);
    return 1.0 / (1.0 + r * r * r * r);
}

Signal added(const Signal& out, const Signal& in)
{
    return sum(out, in, -1.0);
}
} // namespace

//==============================================================================
// A bass sine at 100 %: the pitch locks to the fundamental and harmonics 2 to 5 appear at
// 0.25 * weight * HP(n f0) * LP(n f0) of the bass envelope (the sine through the 120 Hz
// low-pass).
struct HarmonicCase
{
    const char* name;
    double fs, f0;
    float focus;
};

class FocusHarmonics : public ::testing::TestWithParam<HarmonicCase>
{
};

TEST_P(FocusHarmonics, LevelsFollowTheTargetCurve)
{
    const auto& p = GetParam();
    const int n = (int)(2.0 * p.fs), window = (int)p.fs;
    const double amplitude = 0.5;
    const Signal bass = testsignals::sine(p.f0, p.fs, n, amplitude);
    const Stereo y = runTranslator(p.fs, mono(bass), p.focus);

    const double envelope = amplitude * bassFilterGain(p.f0, p.fs);
    const double a = 0.25 * p.focus * 0.01;
    for (int harmonic = 2; harmonic <= 5; ++harmonic)
    {
        const double measured = toneAmplitude(y.left, n - window, window, harmonic * p.f0, p.fs);
        const double expected = envelope * targetLevel(harmonic, p.f0, a);
        // The existing-harmonic detectors see a trace of the fundamental (through the 12 Hz
        // smoothers and the all-pass pair's small phase ripple), which the stage counts as
        // already present: up to about 0.5 dB less than the bare target.
        EXPECT_NEAR(20.0 * std::log10(measured / expected), -0.2, 0.35) << "harmonic " << harmonic;
    }
    // The fundamental passes, and nothing appears between the harmonics.
    EXPECT_NEAR(toneAmplitude(y.left, n - window, window, p.f0, p.fs), amplitude, 1e-3);
    EXPECT_LT(toneAmplitude(y.left, n - window, window, 2.5 * p.f0, p.fs),
              0.02 * envelope * targetLevel(2, p.f0, a));
}

INSTANTIATE_TEST_SUITE_P(Focus, FocusHarmonics,
                         ::testing::Values(HarmonicCase{"Sine60Hz48k", 48000.0, 60.0, 100.0f},
                                           HarmonicCase{"Sine60Hz44k", 44100.0, 60.0, 100.0f},
                                           HarmonicCase{"Sine45Hz96k", 96000.0, 45.0, 100.0f},
                                           HarmonicCase{"Sine80HzHalf", 48000.0, 80.0, 50.0f}),
                         [](const auto& c) { return std::string(c.param.name); });

// A harmonic that the bass already carries at or above its target gets nothing added; one
// at 60 % of its target is topped up to the target, in phase with what is there. (The 5th
// harmonic shows the phase lock cleanly: it hardly passes the 120 Hz low-pass, so it does
// not bend the bass's analytic signal, as a strong 2nd harmonic does.)
struct ExistingCase
{
    const char* name;
    int harmonic;
    double existingShare; // existing harmonic relative to its target level
    double phase;
};

class FocusExistingHarmonic : public ::testing::TestWithParam<ExistingCase>
{
};

TEST_P(FocusExistingHarmonic, OnlyTheMissingPartIsAdded)
{
    const auto& p = GetParam();
    const double fs = 48000.0;
    const int n = 2 * 48000, window = 48000;
    const double f = 60.0 * p.harmonic;
    const double target = 0.5 * bassFilterGain(60.0, fs) * targetLevel(p.harmonic, 60.0, 0.25);
    const Signal x = sum(testsignals::sine(60.0, fs, n, 0.5),
                         testsignals::sine(f, fs, n, p.existingShare * target, p.phase));
    const Stereo y = runTranslator(fs, mono(x), 100.0f);

    if (p.existingShare >= 1.0)
    {
        EXPECT_LT(toneAmplitude(added(y.left, x), n - window, window, f, fs), 0.1 * target);
    }
    else
    {
        const double total = toneAmplitude(y.left, n - window, window, f, fs);
        EXPECT_NEAR(20.0 * std::log10(total / target), 0.0, 0.3);
    }
}

INSTANTIATE_TEST_SUITE_P(Focus, FocusExistingHarmonic,
                         ::testing::Values(ExistingCase{"SecondAtTarget", 2, 1.0, 0.7},
                                           ExistingCase{"SecondAboveTarget", 2, 2.0, 2.0},
                                           ExistingCase{"FifthAboveTarget", 5, 1.5, -1.0},
                                           ExistingCase{"FifthSixtyPercent", 5, 0.6, 0.7},
                                           ExistingCase{"FifthSixtyPercentOtherPhase", 5, 0.6, -2.2}),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(Focus, SideOnlyInputGivesNothing)
{
    const int n = 48000;
    const Signal left = testsignals::sine(60.0, 48000.0, n, 0.5);
    const Stereo x = stereo(left, scaled(left, -1.0));
    const Stereo y = runTranslator(48000.0, x, 100.0f);
    EXPECT_EQ(y.left, x.left);
    EXPECT_EQ(y.right, x.right); // compares values: adding a zero turns -0 into +0
}

TEST(Focus, AddsTheSameSignalToBothChannels)
{
    const int n = 48000;
    const Signal bass = testsignals::sine(55.0, 48000.0, n, 0.4);
    const Stereo x = stereo(sum(bass, testsignals::pinkNoise(n, 0.1, 21)),
                            sum(scaled(bass, 0.5), testsignals::pinkNoise(n, 0.1, 22)));
    const Stereo y = runTranslator(48000.0, x, 100.0f);
    const Signal addedLeft = added(y.left, x.left), addedRight = added(y.right, x.right);
    double worst = 0.0;
    for (int i = 0; i < n; ++i)
        worst = std::max(worst, (double)std::abs(addedLeft[(size_t)i] - addedRight[(size_t)i]));
    EXPECT_LT(worst, 2e-7); // a few float roundings of samples below 1
    EXPECT_GT(testsignals::rms(addedLeft), 0.01);
}

// At 0 % the amount ramps down in 80 ms, then the stage goes idle: untouched signal, and a
// cleared state, so that a later start is the same as a fresh one.
TEST(Focus, GoesIdleAtZeroAndRestartsFresh)
{
    const double fs = 48000.0;
    const int n = 3 * 48000, off = 188 * 256, on = 375 * 256; // block boundaries
    const Signal bass = sum(testsignals::sine(60.0, fs, n, 0.5), testsignals::pinkNoise(n, 0.05, 23));
    const Stereo x = mono(bass);
    const auto focus = [&](int start) { return start < off || start >= on ? 100.0f : 0.0f; };
    const Stereo y = runTranslator(fs, x, focus);

    EXPECT_FALSE(bitIdentical(y.left, x.left, off, 3840));
    const int idle = off + 3840; // the 80 ms ramp has ended
    EXPECT_TRUE(bitIdentical(y.left, x.left, idle, on - idle));
    EXPECT_TRUE(bitIdentical(y.right, x.right, idle, on - idle));

    // A fresh instance prepared at 0 % and then turned up, as the running one was.
    juce::ScopedNoDenormals noDenormals;
    LiteTranslator fresh;
    fresh.prepare(fs, 256);
    fresh.setAmount(1.0f);
    const Stereo tail = runInBlocks(stereo(slice(x.left, on, n - on), slice(x.right, on, n - on)), {256},
                                    [&](float* l, float* r, int count, int) { fresh.process(l, r, count); });
    EXPECT_TRUE(bitIdentical(slice(y.left, on, n - on), tail.left));
    EXPECT_TRUE(bitIdentical(slice(y.right, on, n - on), tail.right));
}

TEST(Focus, ZeroOrNonFiniteFocusIsUntouched)
{
    const Stereo x = mono(testsignals::sine(60.0, 48000.0, 48000, 0.5));
    for (float focus : {0.0f, -10.0f, std::numeric_limits<float>::quiet_NaN()})
    {
        const Stereo y = runTranslator(48000.0, x, focus);
        EXPECT_TRUE(bitIdentical(y.left, x.left)) << focus;
    }
}

TEST(Focus, NonFinitePairPassesUnchanged)
{
    Stereo x = mono(testsignals::sine(60.0, 48000.0, 48000, 0.5));
    x.left[20000] = std::numeric_limits<float>::quiet_NaN();
    const Stereo y = runTranslator(48000.0, x, 100.0f);
    EXPECT_TRUE(std::isnan(y.left[20000]));
    EXPECT_EQ(y.right[20000], x.right[20000]);
    for (int i = 20001; i < 48000; ++i)
        ASSERT_TRUE(std::isfinite(y.left[(size_t)i]) && std::isfinite(y.right[(size_t)i]));
    EXPECT_FALSE(bitIdentical(y.left, x.left, 20001));
}

TEST(Focus, MonoBufferIsLeftUnprocessed)
{
    Signal x = testsignals::sine(60.0, 48000.0, 48000, 0.5);
    const Signal original = x;
    LiteTranslator translator;
    translator.setAmount(1.0f);
    translator.prepare(48000.0, 480);
    for (int start = 0; start < 48000; start += 480)
        translator.process(x.data() + start, nullptr, 480);
    EXPECT_TRUE(bitIdentical(x, original));
}
