/*
 * Computes coefficients for six second-order filter shapes. Each design takes the cosine and sine
 * of its corner from one helper, forms its six raw terms and returns them divided by a0, with the
 * filter state at zero.
 */
#include "dsp/common/Biquad.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;

struct Angle
{
    double cosW, sinW;
};

Angle angleOf(double sampleRate, double frequency) noexcept
{
    // At 48 kHz a 30 kHz request becomes 21.6 kHz, so w stays at or below 0.9 pi.
    const double w = 2.0 * pi * std::min(frequency, 0.45 * sampleRate) / sampleRate;
    return {std::cos(w), std::sin(w)};
}

Biquad normalised(double b0, double b1, double b2, double a0, double a1, double a2) noexcept
{
    Biquad q;
    q.b0 = b0 / a0;
    q.b1 = b1 / a0;
    q.b2 = b2 / a0;
    q.a1 = a1 / a0;
    q.a2 = a2 / a0;
    return q;
}

double shelfAlpha(double sinW, double a, double slope) noexcept
{
    // A positive slope up to 1 keeps the root's argument at 2 or more; at slope 1 alpha is sin w /
    // sqrt(2) whatever the gain.
    return sinW / 2.0 * std::sqrt((a + 1.0 / a) * (1.0 / slope - 1.0) + 2.0);
}
} // namespace

Biquad Biquad::lowShelf(double sampleRate, double frequency, double gainDb, double slope) noexcept
{
    const auto [c, s] = angleOf(sampleRate, frequency);
    // Dividing by 40 makes a the square root of the gain: 12 dB gives a = 1.995, and the shelf
    // reaches a * a = 3.98 at DC.
    const double a = std::pow(10.0, gainDb / 40.0);
    const double k = 2.0 * std::sqrt(a) * shelfAlpha(s, a, slope);
    return normalised(a * ((a + 1.0) - (a - 1.0) * c + k), 2.0 * a * ((a - 1.0) - (a + 1.0) * c),
                      a * ((a + 1.0) - (a - 1.0) * c - k), (a + 1.0) + (a - 1.0) * c + k,
                      -2.0 * ((a - 1.0) + (a + 1.0) * c), (a + 1.0) + (a - 1.0) * c - k);
}

Biquad Biquad::highShelf(double sampleRate, double frequency, double gainDb, double slope) noexcept
{
    const auto [c, s] = angleOf(sampleRate, frequency);
    const double a = std::pow(10.0, gainDb / 40.0);
    const double k = 2.0 * std::sqrt(a) * shelfAlpha(s, a, slope);
    // The low shelf with the sign of c flipped and the middle terms negated, which moves the gain
    // from DC to Nyquist.
    return normalised(a * ((a + 1.0) + (a - 1.0) * c + k), -2.0 * a * ((a - 1.0) + (a + 1.0) * c),
                      a * ((a + 1.0) + (a - 1.0) * c - k), (a + 1.0) - (a - 1.0) * c + k,
                      2.0 * ((a - 1.0) - (a + 1.0) * c), (a + 1.0) - (a - 1.0) * c - k);
}

Biquad Biquad::peak(double sampleRate, double frequency, double gainDb, double q) noexcept
{
    const auto [c, s] = angleOf(sampleRate, frequency);
    const double a = std::pow(10.0, gainDb / 40.0);
    const double alpha = s / (2.0 * q);
    // At 0 dB a is 1, so numerator and denominator match and the signal passes unchanged.
    return normalised(1.0 + alpha * a, -2.0 * c, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * c, 1.0 - alpha / a);
}

Biquad Biquad::lowPass(double sampleRate, double frequency, double q) noexcept
{
    const auto [c, s] = angleOf(sampleRate, frequency);
    const double alpha = s / (2.0 * q);
    // Both coefficient sums are 2 - 2c, hence unity gain at DC.
    return normalised((1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

Biquad Biquad::highPass(double sampleRate, double frequency, double q) noexcept
{
    const auto [c, s] = angleOf(sampleRate, frequency);
    const double alpha = s / (2.0 * q);
    // The numerator sums to 0, which blocks DC; the gain at Nyquist is 1.
    return normalised((1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

Biquad Biquad::bandPass(double sampleRate, double frequency, double q) noexcept
{
    const auto [c, s] = angleOf(sampleRate, frequency);
    const double alpha = s / (2.0 * q);
    return normalised(alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}
