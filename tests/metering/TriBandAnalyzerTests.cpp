/*
 * Plays synthetic tones, noise and silence into the three-band analyzer and checks the decibel
 * readings it holds afterwards. A test prepares an analyzer for a sample rate, pushes signal
 * through a feed helper, then reads bands through getBand. Filter and meter state carries over
 * between feeds, so their order and lengths set the expected values. The tones have amplitude 0.1,
 * whose mean square of 0.005 is -23.01 dB.
 */
#include "metering/TriBandAnalyzer.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

using testsignals::Signal;

namespace
{
// Unscoped, so the names serve directly as getBand's index and compare with the plain loop
// counters 0 to 2.
enum Band
{
    low = 0,
    mid = 1,
    high = 2
};

constexpr double halfPi = 1.5707963267948966;

/** Feeds a stereo signal in 512-sample blocks from the given offset for n samples. */
void feed(TriBandAnalyzer& analyzer, const Signal& left, const Signal& right, int offset, int n)
{
    // The last block takes what is left: n = 960 gives blocks of 512 and 448. Both signals must
    // reach to offset + n samples.
    for (int done = 0; done < n;)
    {
        const int len = std::min(512, n - done);
        analyzer.process(left.data() + offset + done, right.data() + offset + done, len);
        done += len;
    }
}

void feed(TriBandAnalyzer& analyzer, const Signal& both)
{
    feed(analyzer, both, both, 0, (int)both.size());
}

/** A tone in quadrature on the two channels: its two-channel mean square is constant,
    so the band level has no ripple and the crest factor is 0. */
struct QuadratureTone
{
    Signal left, right;
    // Amplitude 0.1 gives 0.5 * (0.01 sin^2 + 0.01 cos^2) = 0.005 at every sample.
    QuadratureTone(double frequency, double fs, int n, double amplitude)
        : left(testsignals::sine(frequency, fs, n, amplitude)),
          right(testsignals::sine(frequency, fs, n, amplitude, halfPi))
    {
    }
};
} // namespace

TEST(TriBandAnalyzer, SineAtMinus20ReadsLevelPeakAndCrestInMid)
{
    for (double fs : {44100.0, 48000.0, 96000.0})
    {
        SCOPED_TRACE(fs);
        TriBandAnalyzer analyzer;
        analyzer.prepare(fs);
        // Two seconds are nearly seven times the 300 ms smoothing, and level3sDb averages the 20
        // blocks completed by then.
        feed(analyzer, testsignals::sine(1000.0, fs, (int)(2 * fs), 0.1));

        const auto& m = analyzer.getBand(mid);
        EXPECT_NEAR(m.levelDb, -23.01, 0.1);
        EXPECT_NEAR(m.peakDb, -20.0, 0.1);
        EXPECT_NEAR(m.crestDb, 3.01, 0.15);
        EXPECT_NEAR(m.level3sDb, -23.01, 0.1);
        EXPECT_LT(analyzer.getBand(low).levelDb, -50.0f);
        EXPECT_LT(analyzer.getBand(high).levelDb, -45.0f);
    }
}

TEST(TriBandAnalyzer, EachBandTakesItsOwnRange)
{
    const double fs = 48000.0;
    const struct
    {
        double frequency;
        int band;
    } cases[] = {{50.0, low}, {400.0, mid}, {2000.0, mid}, {12000.0, high}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.frequency);
        TriBandAnalyzer analyzer;
        analyzer.prepare(fs);
        feed(analyzer, testsignals::sine(c.frequency, fs, (int)fs, 0.1));
        for (int b = 0; b < 3; ++b)
        {
            if (b == c.band)
                EXPECT_NEAR(analyzer.getBand(b).levelDb, -23.0, 0.6);
            else
                EXPECT_LT(analyzer.getBand(b).levelDb, -30.0f) << "band " << b;
        }
    }
}

TEST(TriBandAnalyzer, LevelSettlesFastForThe150msAfterAResetThenSlowly)
{
    const double fs = 48000.0;
    const QuadratureTone tone(1000.0, fs, (int)(1.5 * fs), 0.1);
    TriBandAnalyzer analyzer;
    analyzer.prepare(fs);
    // Read again after each feed without another getBand call, so it has to refer to the
    // analyzer's own readings, not a copy.
    const auto& m = analyzer.getBand(mid);

    // 20 ms into the warm-up: 1 - 1/e of the way with the 20 ms time constant.
    feed(analyzer, tone.left, tone.right, 0, 960);
    const float settled = -23.01f;
    EXPECT_NEAR(m.levelDb, settled + 10.0 * std::log10(1.0 - std::exp(-1.0)), 0.15);

    // 960 + 6240 = 7200 samples end the warm-up; its 7.5 time constants leave under 0.1 % of the
    // gap.
    feed(analyzer, tone.left, tone.right, 960, 6240); // 150 ms
    EXPECT_NEAR(m.levelDb, settled, 0.05);
    feed(analyzer, tone.left, tone.right, 7200, 40800); // 1 s
    EXPECT_NEAR(m.levelDb, settled, 0.05);
    EXPECT_LT(m.crestDb, 0.25f) << "a signal of constant power has no crest";

    // After the warm-up the level falls with 300 ms: to 1/e in mean square 300 ms into silence.
    const Signal quiet(14400, 0.0f);
    feed(analyzer, quiet, quiet, 0, 14400);
    // In mean square 1/e is 4.343 dB. Were the 20 ms constant still active, 300 ms would take the
    // level to the -70 floor.
    EXPECT_NEAR(m.levelDb, settled - 4.343, 0.1);

    // A reset starts a new warm-up.
    analyzer.reset();
    feed(analyzer, tone.left, tone.right, 0, 960);
    EXPECT_NEAR(m.levelDb, settled + 10.0 * std::log10(1.0 - std::exp(-1.0)), 0.15);
}

TEST(TriBandAnalyzer, PeakHoldFallsWith500ms)
{
    const double fs = 48000.0;
    TriBandAnalyzer analyzer;
    analyzer.prepare(fs);
    feed(analyzer, testsignals::sine(1000.0, fs, (int)fs, 0.1));
    // 24000 samples are one time constant. The hold follows amplitude, so 1/e costs 20 * log10(e)
    // = 8.686 dB.
    feed(analyzer, Signal(24000, 0.0f));
    EXPECT_NEAR(analyzer.getBand(mid).peakDb, -20.0 - 8.686, 0.1);
}

TEST(TriBandAnalyzer, BandLimitsTheInputFrom88_2kHz)
{
    const struct
    {
        double fs, frequency;
        // The tones enter at -23.01 dB, so a limit of -58 asks for about 35 dB of attenuation, -65
        // for about 42.
        float maxHighDb;
    } blocked[] = {{96000.0, 30000.0, -58.0f}, {96000.0, 40000.0, -65.0f}, {88200.0, 30000.0, -58.0f}};

    for (const auto& c : blocked)
    {
        SCOPED_TRACE(testing::Message() << c.fs << " Hz rate, " << c.frequency << " Hz tone");
        TriBandAnalyzer analyzer;
        analyzer.prepare(c.fs);
        feed(analyzer, testsignals::sine(c.frequency, c.fs, (int)c.fs, 0.1));
        EXPECT_LT(analyzer.getBand(high).levelDb, c.maxHighDb);
    }

    // In the band a 48 kHz signal carries, 96 kHz reads like 48 kHz; at 48 kHz the band
    // reaches up to 20 kHz unlimited.
    const auto highLevel = [](double fs, double frequency)
    {
        TriBandAnalyzer analyzer;
        analyzer.prepare(fs);
        feed(analyzer, testsignals::sine(frequency, fs, (int)fs, 0.1));
        return analyzer.getBand(high).levelDb;
    };
    EXPECT_NEAR(highLevel(96000.0, 10000.0), highLevel(48000.0, 10000.0), 0.1);
    EXPECT_NEAR(highLevel(96000.0, 20000.0), highLevel(48000.0, 20000.0), 0.2);
    EXPECT_NEAR(highLevel(48000.0, 20000.0), -23.01, 0.1);
}

TEST(TriBandAnalyzer, SilenceReadsFloorsAndResetClearsReadings)
{
    TriBandAnalyzer analyzer;
    analyzer.prepare(48000.0);
    feed(analyzer, Signal(48000, 0.0f));
    for (int b = 0; b < 3; ++b)
    {
        const auto& m = analyzer.getBand(b);
        EXPECT_EQ(m.levelDb, -70.0f);
        EXPECT_EQ(m.peakDb, -70.0f);
        EXPECT_EQ(m.crestDb, 0.0f);
        EXPECT_EQ(m.level3sDb, -70.0f);
    }

    feed(analyzer, testsignals::pinkNoise(48000, 0.1, 3));
    // Shows that the readings have left the floor; otherwise the checks below would pass even if
    // the reset cleared nothing.
    EXPECT_GT(analyzer.getBand(mid).levelDb, -40.0f);
    analyzer.reset();
    // Nothing is fed after the reset, so the reset itself has to rewrite the stored readings.
    for (int b = 0; b < 3; ++b)
    {
        const auto& m = analyzer.getBand(b);
        EXPECT_EQ(m.levelDb, -70.0f);
        EXPECT_EQ(m.crestDb, 0.0f);
        EXPECT_EQ(m.level3sDb, -70.0f);
    }
}

TEST(TriBandAnalyzer, ThreeSecondLevelAveragesOnlyCompletedBlocks)
{
    const double fs = 48000.0;
    const QuadratureTone tone(1000.0, fs, (int)(3 * fs), 0.1);
    const Signal quiet((size_t)(1.5 * fs), 0.0f);
    const float level = -23.01f;

    TriBandAnalyzer analyzer;
    analyzer.prepare(fs);
    const auto& m = analyzer.getBand(mid);

    feed(analyzer, tone.left, tone.right, 0, 4799);
    EXPECT_EQ(m.level3sDb, -70.0f) << "no block completed";
    // 12000 samples in all: blocks end at 4800 and 9600, and the remaining 2400 stay out of the
    // average.
    feed(analyzer, tone.left, tone.right, 4799, 7201); // 250 ms: two blocks
    EXPECT_NEAR(m.level3sDb, level, 0.05);

    TriBandAnalyzer partly;
    partly.prepare(fs);
    feed(partly, tone.left, tone.right, 0, 14400); // three tone blocks, then one silent
    feed(partly, quiet, quiet, 0, 4800);
    // The average is taken on power: (3 * 0.005 + 0) / 4 = 0.00375, about -24.26 dB.
    EXPECT_NEAR(partly.getBand(mid).level3sDb, level + 10.0 * std::log10(3.0 / 4.0), 0.05);

    // Once the ring is full it spans 30 blocks: 1.5 s of silence leaves half of them.
    feed(analyzer, tone.left, tone.right, 12000, (int)(3 * fs) - 12000);
    EXPECT_NEAR(m.level3sDb, level, 0.05);
    feed(analyzer, quiet, quiet, 0, (int)quiet.size());
    EXPECT_NEAR(m.level3sDb, level - 3.01, 0.05);
}
