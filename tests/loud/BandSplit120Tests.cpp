// The 120 Hz Linkwitz-Riley split behind CLIP 120 Hz, measured with sines: the two bands sum
// to an all-pass of the input (flat magnitude), each band is 6 dB down at 120 Hz, the slopes
// are fourth order, the channels stay apart, and a loop may stop and resume anywhere.
#include "dsp/loud/BandSplit120.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// The bands come out of the split's lanes as vectors, between inlined helpers only.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace
{
struct Bands
{
    std::vector<float> lowL, lowR, highL, highR, sumL, sumR;
};

/** Splits n frames, stopping and resuming the split's lanes every `run` frames. */
Bands split(const std::vector<float>& left, const std::vector<float>& right, double rate, int run)
{
    BandSplit120 s;
    s.prepare(rate);
    Bands b;
    for (size_t start = 0; start < left.size(); start += (size_t)run)
    {
        BandSplit120::Lanes lanes(s);
        for (size_t i = start; i < std::min(left.size(), start + (size_t)run); ++i)
        {
            mirel::simd::Double4 bands;
            lanes.process(left[i], right[i], bands);
            b.lowL.push_back((float)bands[0]);
            b.lowR.push_back((float)bands[1]);
            b.highL.push_back((float)bands[2]);
            b.highR.push_back((float)bands[3]);
            b.sumL.push_back((float)(bands[0] + bands[2]));
            b.sumR.push_back((float)(bands[1] + bands[3]));
        }
        lanes.storeTo(s);
    }
    return b;
}

/** Level in dB of the tone at f in the second half of x (the first half lets the filters settle). */
double toneDb(const std::vector<float>& x, double f, double rate)
{
    const int half = (int)x.size() / 2;
    return 20.0 * std::log10(testsignals::toneAmplitude(x.data() + half, half, f, rate) / 0.5);
}
} // namespace

TEST(BandSplit120, BandsSumToAnAllPassAndCrossAt120HzSixDecibelsDownEach)
{
    for (double rate : {44100.0, 48000.0, 96000.0, 192000.0})
        for (double f : {20.0, 60.0, 100.0, 120.0, 150.0, 300.0, 1000.0, 5000.0, 15000.0})
        {
            const int n = (int)rate; // one second
            const auto x = testsignals::sine(f, rate, n, 0.5);
            const Bands b = split(x, x, rate, n);
            EXPECT_NEAR(toneDb(b.sumL, f, rate), 0.0, 0.01) << f << " Hz at " << rate;
            EXPECT_NEAR(toneDb(b.sumR, f, rate), 0.0, 0.01) << f << " Hz at " << rate;
            if (f == 120.0)
            {
                EXPECT_NEAR(toneDb(b.lowL, f, rate), -6.02, 0.05) << rate;
                EXPECT_NEAR(toneDb(b.highL, f, rate), -6.02, 0.05) << rate;
            }
        }
}

TEST(BandSplit120, SlopesAreFourthOrder)
{
    // A fourth-order Linkwitz-Riley band is 1 / (1 + (f / 120)^4) in magnitude: three octaves
    // into the other band it is 72 dB down, one octave 24.6 dB.
    const double rate = 48000.0;
    const int n = (int)rate;
    for (double f : {15.0, 60.0, 240.0, 960.0})
    {
        const auto x = testsignals::sine(f, rate, n, 0.5);
        const Bands b = split(x, x, rate, n);
        const double expectedDb = -20.0 * std::log10(1.0 + std::pow(f < 120.0 ? 120.0 / f : f / 120.0, 4.0));
        const auto& stopped = f < 120.0 ? b.highL : b.lowL;
        EXPECT_NEAR(toneDb(stopped, f, rate), expectedDb, 0.5) << f << " Hz";
    }
}

TEST(BandSplit120, ChannelsStayApart)
{
    const double rate = 48000.0;
    const int n = (int)rate;
    const auto left = testsignals::sine(60.0, rate, n, 0.5);
    const auto right = testsignals::sine(1000.0, rate, n, 0.5);
    const Bands b = split(left, right, rate, n);
    EXPECT_NEAR(toneDb(b.lowL, 60.0, rate), -20.0 * std::log10(1.0625), 0.02); // an octave under 120 Hz
    EXPECT_LT(toneDb(b.lowR, 60.0, rate), -120.0);
    EXPECT_NEAR(toneDb(b.highR, 1000.0, rate), 0.0, 0.01);
    EXPECT_LT(toneDb(b.highL, 1000.0, rate), -120.0);
}

TEST(BandSplit120, StoppingAndResumingChangesNoSample)
{
    const double rate = 44100.0;
    const auto left = testsignals::pinkNoise(20000, 0.2, 7);
    const auto right = testsignals::pinkNoise(20000, 0.2, 8);
    const Bands whole = split(left, right, rate, 20000);
    for (int run : {1, 7, 512})
    {
        const Bands pieces = split(left, right, rate, run);
        EXPECT_EQ(pieces.lowL, whole.lowL) << run;
        EXPECT_EQ(pieces.highR, whole.highR) << run;
    }
}
