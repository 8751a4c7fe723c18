#include "metering/LUFSMeter.h"
#include "metering/OutputStatistics.h"
#include "support/Ebur128Reference.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using testsignals::Signal;

// These tests hold whether the output probe reports the sample peak or the interpolated
// peak 31.5 samples late: their peaks sit on samples (so both estimates agree within the
// stated bounds), the signals end with enough silence to flush the probe, and the
// square wave keeps a full-scale sample in the probe's centre at every step.

namespace
{
constexpr double fs = 48000.0;

double gainOf(double db)
{
    return std::pow(10.0, db / 20.0);
}

struct Rig
{
    PublishedMeters published;
    OutputStatistics stats{published};

    Rig() { stats.prepare(fs); }

    void scan(const Signal& left, const Signal& right, int blockSize = 512)
    {
        for (size_t start = 0; start < left.size(); start += (size_t)blockSize)
        {
            const int n = (int)std::min((size_t)blockSize, left.size() - start);
            stats.scanTruePeak(left.data() + start, right.data() + start, n);
        }
    }
    void scan(const Signal& both) { scan(both, both); }
};

Signal plateaus(std::initializer_list<float> levels, int length)
{
    Signal s;
    for (float v : levels)
        s.insert(s.end(), (size_t)length, v);
    return s;
}

Signal square(double frequency, double amplitude, int numSamples)
{
    Signal s((size_t)numSamples);
    const int half = (int)std::lround(fs / frequency / 2.0);
    for (int i = 0; i < numSamples; ++i)
        s[(size_t)i] = (float)((i / half) % 2 == 0 ? amplitude : -amplitude);
    return s;
}

void appendSilence(Signal& s, int n)
{
    s.insert(s.end(), (size_t)n, 0.0f);
}
} // namespace

TEST(OutputStatistics, PeaksAtPlusHalfDbOnceASecondCountOneOverEach)
{
    // Programme at -20 dBFS with a single-sample peak of +0.5 dBTP once a second, one of
    // them on the last sample of a 512-sample block.
    Signal signal = testsignals::sine(1000.0, fs, (int)(5 * fs), 0.1);
    const float peak = (float)gainOf(0.5);
    std::vector<int> positions;
    for (int second = 0; second < 4; ++second)
        positions.push_back(second * 48000 + 24000);
    positions.push_back(4 * 48000 + 24000 + (511 - (4 * 48000 + 24000) % 512));
    for (int p : positions)
        signal[(size_t)p] = p == positions.back() ? -peak : peak;
    appendSilence(signal, 4800);

    double independentPeak = 0.0;
    for (int p : positions)
        independentPeak = std::max(independentPeak, testsignals::truePeak(signal.data() + p - 256, 512));

    Rig rig;
    rig.scan(signal);
    EXPECT_EQ(rig.published.oversCount.load(), 5);
    EXPECT_GE(rig.published.truePeakMaxDb.load(), 0.5f - 0.001f);
    EXPECT_LE(rig.published.truePeakMaxDb.load(), testsignals::toDb(independentPeak) + 0.05);
}

TEST(OutputStatistics, SustainedSquareAtPlusPoint1DbCountsOneOver)
{
    Signal signal = square(100.0, gainOf(0.1), (int)(3 * fs));
    appendSilence(signal, 4800);

    Rig rig;
    rig.scan(signal);
    EXPECT_EQ(rig.published.oversCount.load(), 1);
    EXPECT_GE(rig.published.truePeakMaxDb.load(), 0.1f - 0.001f);
}

TEST(OutputStatistics, OverRearmsOnlyBelowMinus0_2dB)
{
    // Over at 1.01; a dip to 0.985 keeps the latch; a dip to 0.96 releases it.
    Rig rig;
    rig.scan(plateaus({0.5f, 1.01f, 0.985f, 1.01f, 0.96f, 1.01f, 0.0f}, 4800));
    EXPECT_EQ(rig.published.oversCount.load(), 2);

    // Left and right are tested together: an over on either channel counts once.
    Rig stereo;
    stereo.scan(plateaus({0.5f, 1.01f, 0.5f, 0.5f, 0.0f}, 4800),
                plateaus({0.5f, 1.02f, 1.02f, 0.5f, 0.0f}, 4800));
    EXPECT_EQ(stereo.published.oversCount.load(), 1);
}

TEST(OutputStatistics, SilenceLeavesTruePeakAndOversAlone)
{
    Rig rig;
    rig.scan(Signal(48000, 0.0f));
    EXPECT_EQ(rig.published.truePeakMaxDb.load(), -100.0f);
    EXPECT_EQ(rig.published.oversCount.load(), 0);

    const Signal pulse = plateaus({0.5f, 0.0f}, 4800);
    rig.scan(pulse);
    const float held = rig.published.truePeakMaxDb.load();
    EXPECT_GE(held, -6.03f) << "at least the sample peak";
    EXPECT_LE(held, testsignals::toDb(testsignals::truePeak(pulse.data(), 9600)) + 0.05);
    rig.scan(Signal(48000, 0.0f));
    EXPECT_EQ(rig.published.truePeakMaxDb.load(), held);
}

TEST(OutputStatistics, PublishesLoudnessAndKeepsTheShortTermMaximum)
{
    Rig rig;
    LUFSMeter input, output, mono;
    for (auto* m : {&input, &output, &mono})
        m->prepare(fs);

    float highestSeen = -70.0f;
    const auto play = [&](double peakDb, double seconds)
    {
        const Signal s = testsignals::sine(1000.0, fs, (int)(seconds * fs), gainOf(peakDb));
        for (size_t start = 0; start < s.size(); start += 512)
        {
            const int n = (int)std::min((size_t)512, s.size() - start);
            input.processStereo(s.data() + start, s.data() + start, n);
            output.processStereo(s.data() + start, s.data() + start, n);
            mono.processMono(s.data() + start, n);
            rig.stats.publishLoudness(input, output, mono);
            if (output.shortTermLufs > -69.0f)
                highestSeen = std::max(highestSeen, output.shortTermLufs);

            ASSERT_EQ(rig.published.outputMomentaryLufs.load(), output.momentaryLufs);
            ASSERT_EQ(rig.published.outputShortTermLufs.load(), output.shortTermLufs);
            ASSERT_EQ(rig.published.outputIntegratedLufs.load(), output.integratedLufs);
            ASSERT_EQ(rig.published.monoShortTermLufs.load(), mono.shortTermLufs);
            ASSERT_EQ(rig.published.inputShortTermLufs.load(), input.shortTermLufs);
        }
    };

    // A steady tone between -70 and -69 LUFS is not taken as a maximum.
    play(-20.0 - 49.5, 4.0);
    EXPECT_GT(rig.published.outputShortTermLufs.load(), -70.0f);
    EXPECT_EQ(rig.published.shortTermMaxLufs.load(), -70.0f);

    play(-30.0, 4.0);
    play(-12.0, 4.0);
    play(-24.0, 4.0);
    play(-100.0, 4.0);
    EXPECT_EQ(rig.published.shortTermMaxLufs.load(), highestSeen);
    EXPECT_NEAR(highestSeen, -12.0, 0.1);
    EXPECT_EQ(rig.published.outputShortTermLufs.load(), -70.0f);
}

TEST(OutputStatistics, ResetStatisticsRestartsMaximaOversAndTheLatch)
{
    Rig rig;
    LUFSMeter meter;
    meter.prepare(fs);
    const Signal loud = square(100.0, gainOf(0.1), (int)fs);
    meter.processStereo(loud.data(), loud.data(), (int)loud.size());
    rig.stats.publishLoudness(meter, meter, meter);
    rig.stats.publishGainReadings(-1.0f, -2.0f, 3.0f, -4.0f, -5.0f, -6.0f);
    rig.scan(loud);
    ASSERT_EQ(rig.published.oversCount.load(), 1);
    ASSERT_TRUE(rig.stats.isOverLatched());

    rig.stats.resetStatistics();
    EXPECT_EQ(rig.published.shortTermMaxLufs.load(), -70.0f);
    EXPECT_EQ(rig.published.truePeakMaxDb.load(), -100.0f);
    EXPECT_EQ(rig.published.oversCount.load(), 0);
    EXPECT_FALSE(rig.stats.isOverLatched());

    // Plain readings and deepest fields are not statistics.
    EXPECT_EQ(rig.published.outputShortTermLufs.load(), meter.shortTermLufs);
    EXPECT_EQ(rig.published.limiterDeepestDb.load(), -6.0f);

    // An over still in progress counts again from the reset on.
    rig.scan(loud);
    EXPECT_EQ(rig.published.oversCount.load(), 1);
    EXPECT_GE(rig.published.truePeakMaxDb.load(), 0.1f - 0.001f);
}

TEST(OutputStatistics, DeepestReadingsHoldTheLowestValueUntilTaken)
{
    Rig rig;
    auto& p = rig.published;

    rig.stats.publishGainReadings(-0.5f, -1.0f, 1.0f, -0.2f, -0.1f, -1.0f);
    rig.stats.publishGainReadings(-0.25f, -3.0f, 2.0f, 0.0f, -0.3f, -3.0f);
    rig.stats.publishGainReadings(0.0f, -2.0f, 0.5f, -0.1f, 0.0f, -0.5f);

    EXPECT_EQ(p.clarityNetsDeepestDb.exchange(0.0f), -0.5f);
    EXPECT_EQ(p.glueDeepestDb.exchange(0.0f), -3.0f);
    EXPECT_EQ(p.densityDeepestDb.exchange(0.0f), -2.0f) << "the largest lift, negated";
    EXPECT_EQ(p.clipLowDeepestDb.exchange(0.0f), -0.2f);
    EXPECT_EQ(p.clipHighDeepestDb.exchange(0.0f), -0.3f);
    EXPECT_EQ(p.limiterDeepestDb.exchange(0.0f), -3.0f);

    // Nothing reduced since the take: the next take reads 0.
    rig.stats.publishGainReadings(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(p.limiterDeepestDb.exchange(0.0f), 0.0f);
    EXPECT_EQ(p.densityDeepestDb.exchange(0.0f), 0.0f);
}

//==============================================================================
// The highest true peak against libebur128's, an independent implementation. It
// oversamples 4x at 48 kHz with a filter that rolls off in the top octave, so it agrees on
// programme that does not reach up to the Nyquist frequency (on full-band white noise it
// read 1.4 dB under both the probe and a 16x windowed-sinc interpolation, which agreed
// within 0.1 dB), and it may read a little under the probe, not over it.
TEST(OutputStatistics, TruePeakMaximumAgreesWithLibebur128)
{
    struct Case
    {
        const char* name;
        Signal left, right;
    };
    const int n = (int)(2 * fs);
    std::vector<Case> cases;
    cases.push_back({"997 Hz at -1 dBFS", testsignals::sine(997.0, fs, n, gainOf(-1.0)),
                     testsignals::sine(997.0, fs, n, gainOf(-6.0))});
    // A quarter of the rate at 45 degrees: every sample at -3 dB of the peak between them.
    cases.push_back({"12 kHz between the samples", testsignals::sine(12000.0, fs, n, 0.9, 3.14159265 / 4.0),
                     Signal((size_t)n, 0.0f)});
    cases.push_back(
        {"7 kHz", testsignals::sine(7000.0, fs, n, 0.8, 0.3), testsignals::sine(7000.0, fs, n, 0.5)});
    cases.push_back({"pink noise", testsignals::pinkNoise(n, 0.25, 3), testsignals::pinkNoise(n, 0.2, 4)});
    for (auto& c : cases)
    {
        appendSilence(c.left, 4800);
        appendSilence(c.right, 4800);

        Rig rig;
        rig.scan(c.left, c.right);
        const double ours = rig.published.truePeakMaxDb.load();

        Ebur128Reference reference(fs, EBUR128_MODE_TRUE_PEAK);
        reference.add(c.left.data(), c.right.data(), (int)c.left.size());
        const double theirs = reference.truePeak();

        EXPECT_NEAR(ours, testsignals::toDb(theirs), 0.3) << c.name;
        EXPECT_GE(ours, testsignals::toDb(theirs) - 0.05) << c.name;
    }
}

// Full-band white noise, where the interpolation matters most: the highest true peak
// against a 16x windowed-sinc interpolation of the same signal.
TEST(OutputStatistics, TruePeakMaximumOfFullBandNoiseAgreesWithASixteenTimesInterpolation)
{
    // A quarter of a second: the reference interpolation is slow.
    Signal left = testsignals::whiteNoise((int)fs / 4, 0.7, 4),
           right = testsignals::whiteNoise((int)fs / 4, 0.5, 5);
    appendSilence(left, 4800);
    appendSilence(right, 4800);
    Rig rig;
    rig.scan(left, right);
    const double reference = std::max(testsignals::truePeak(left), testsignals::truePeak(right));
    EXPECT_NEAR(rig.published.truePeakMaxDb.load(), testsignals::toDb(reference), 0.15);
}
