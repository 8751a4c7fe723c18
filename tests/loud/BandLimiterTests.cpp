// The limiter's band-limiting filter, measured with sines: flat through the audio band to
// 19 kHz (18 kHz from 176.4 kHz up), at least 59 dB down in its stopband above 20 kHz, both channels alike,
// and the same samples whatever the block sizes and whether it runs in place.
#include "dsp/loud/BandLimiter.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
struct Filtered
{
    std::vector<float> left, right;
};

/** n frames through a freshly prepared filter in blocks of `block` frames (in place when asked). */
Filtered bandLimit(const std::vector<float>& left, const std::vector<float>& right, double rate, int block,
                   bool inPlace = false)
{
    BandLimiter f;
    f.prepare(rate);
    Filtered out{left, right};
    std::vector<float> inL = left, inR = right;
    const int n = (int)left.size();
    for (int start = 0; start < n; start += block)
    {
        const int len = std::min(block, n - start);
        const float* l = inPlace ? out.left.data() + start : inL.data() + start;
        const float* r = inPlace ? out.right.data() + start : inR.data() + start;
        f.process(l, r, out.left.data() + start, out.right.data() + start, len);
    }
    return out;
}

/** Gain in dB for a tone at f (0.5 in, measured over the second half). */
double gainDb(double f, double rate, bool rightChannel = false)
{
    const int n = (int)(rate / 2);
    const auto x = testsignals::sine(f, rate, n, 0.5);
    const auto y = bandLimit(x, x, rate, 512);
    const auto& channel = rightChannel ? y.right : y.left;
    return 20.0 * std::log10(testsignals::toneAmplitude(channel.data() + n / 2, n / 2, f, rate) / 0.5);
}
} // namespace

TEST(BandLimiter, PassbandIsFlatToNineteenKilohertz)
{
    // From 176.4 kHz up the design comes out with fewer sections and its passband ends lower:
    // flat to 18 kHz, but 2.3 dB (176.4 kHz) and 5.9 dB (192 kHz) down at 19 kHz.
    struct Case
    {
        double rate, flatTo;
    };
    for (const Case c : {Case{44100.0, 19000.0}, Case{48000.0, 19000.0}, Case{88200.0, 19000.0},
                         Case{96000.0, 19000.0}, Case{176400.0, 18000.0}, Case{192000.0, 18000.0}})
        for (double f : {30.0, 1000.0, 8000.0, 15000.0, 17000.0, 18000.0, 19000.0})
        {
            if (f > c.flatTo)
                continue;
            EXPECT_NEAR(gainDb(f, c.rate), 0.0, 0.06) << f << " Hz at " << c.rate;
            EXPECT_NEAR(gainDb(f, c.rate, true), 0.0, 0.06) << f << " Hz at " << c.rate;
        }
}

TEST(BandLimiter, AttenuatesAboveTwentyKilohertz)
{
    struct Case
    {
        double rate, frequency, atLeastDb;
    };
    // The stopband (60 dB down) starts at 22 kHz, or at 0.4675 times the rate below 47 kHz;
    // the transition band above 20 kHz is already well down.
    for (const Case c :
         {Case{44100.0, 20700.0, 59.0}, Case{44100.0, 21800.0, 59.0}, Case{48000.0, 21000.0, 20.0},
          Case{48000.0, 22100.0, 59.0}, Case{48000.0, 23500.0, 59.0}, Case{96000.0, 21500.0, 20.0},
          Case{96000.0, 22500.0, 59.0}, Case{96000.0, 30000.0, 59.0}, Case{96000.0, 45000.0, 59.0},
          Case{192000.0, 25000.0, 59.0}, Case{192000.0, 60000.0, 59.0}})
        EXPECT_LT(gainDb(c.frequency, c.rate), -c.atLeastDb) << c.frequency << " Hz at " << c.rate;
}

TEST(BandLimiter, BlockSizesAndRunningInPlaceChangeNoSample)
{
    const double rate = 48000.0;
    const auto left = testsignals::pinkNoise(9000, 0.2, 11);
    const auto right = testsignals::whiteNoise(9000, 0.3, 12);
    const Filtered whole = bandLimit(left, right, rate, 9000);
    for (int block : {1, 5, 64, 1000})
    {
        for (bool inPlace : {false, true})
        {
            const Filtered pieces = bandLimit(left, right, rate, block, inPlace);
            EXPECT_EQ(pieces.left, whole.left) << block << (inPlace ? " in place" : "");
            EXPECT_EQ(pieces.right, whole.right) << block << (inPlace ? " in place" : "");
        }
    }
}
