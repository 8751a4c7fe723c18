// The tests' true-peak reference against sines, whose reconstruction is the sine itself:
// its reading must be the largest value the sine takes on the 16x grid of points between
// samples, for tones from the low midrange to near the Nyquist frequency and any phase.
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;

struct Tone
{
    double frequencyOfRate; // frequency / sample rate
    double phase;
};

/** The largest |sin| over the 16x grid of the frames from..to-1 and the points after each. */
double gridPeak(const Tone& t, int from, int to)
{
    double best = 0.0;
    for (int i = from; i < to; ++i)
        for (int k = 0; k < 16; ++k)
            best =
                std::max(best, std::fabs(std::sin(2.0 * pi * t.frequencyOfRate * (i + k / 16.0) + t.phase)));
    return best;
}

testsignals::Signal sine(const Tone& t, int n, double amplitude)
{
    testsignals::Signal x((size_t)n);
    for (int i = 0; i < n; ++i)
        x[(size_t)i] = (float)(amplitude * std::sin(2.0 * pi * t.frequencyOfRate * i + t.phase));
    return x;
}
} // namespace

TEST(TruePeakReference, ReadsTheSinesPeakOnItsGridWithinAThousandthOfADecibel)
{
    // 997 Hz, 6, 12 (where sample peaks miss up to 3 dB), 19.2 and 21.6 kHz at 48 kHz.
    const double frequencies[] = {997.0 / 48000.0, 0.125, 0.25, 0.4, 0.45};
    const double phases[] = {0.0, 0.37, 1.0, pi / 4.0, 2.2};
    const int n = 2048, from = 768, to = 1280; // away from the ends, where the signal stops
    for (const double f : frequencies)
        for (const double phase : phases)
        {
            const Tone t{f, phase};
            const auto x = sine(t, n, 0.5);
            const double measured = testsignals::truePeak(x.data(), n, from, to);
            const double expected = 0.5 * gridPeak(t, from, to);
            EXPECT_NEAR(testsignals::toDb(measured), testsignals::toDb(expected), 0.001)
                << "f = " << f << " fs, phase " << phase;
        }
}

TEST(TruePeakReference, FindsTheCrestBetweenSamplesThatTheSamplesMiss)
{
    // A quarter-rate sine at 45 degrees: every sample at 0.707 of the amplitude, the crests
    // half-way between them, on the grid (read away from the ends, where the cut-off rings).
    const Tone t{0.25, pi / 4.0};
    const auto x = sine(t, 4096, 1.0);
    EXPECT_NEAR(testsignals::toDb(testsignals::peak(x)), -3.0103, 0.001);
    EXPECT_NEAR(testsignals::toDb(testsignals::truePeak(x.data(), 4096, 1024, 3072)), 0.0, 0.001);
}

TEST(TruePeakReference, CountsTheRingingPastTheEndsOfTheSignal)
{
    // A full-scale step cut off: the reconstruction overshoots past the last sample.
    testsignals::Signal x(256, 0.0f);
    for (size_t i = 128; i < x.size(); ++i)
        x[i] = (i % 2 == 0) ? 1.0f : -1.0f;
    EXPECT_GT(testsignals::truePeak(x), 1.5);
    EXPECT_EQ(testsignals::truePeak(x.data(), (int)x.size(), 0, 0), 0.0);
}
