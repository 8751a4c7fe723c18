/*
 * Builds and combines test signals, designs reference filter sections and measures responses. The
 * designers return coefficients with a0 left in, which Section::response divides out as part of
 * the full denominator, and cascadeDb multiplies such responses together. impulseResponseDb gets
 * the same quantity from samples, so a designed curve and a measured one can be compared in dB.
 */
#include "ToneTestHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tonetest
{
namespace
{
constexpr double pi = 3.14159265358979323846;

struct Trig
{
    double cosW, sinW;
};

Trig trig(double fs, double f)
{
    // The corner is held at 0.45 of the rate, so 20 kHz at 44.1 kHz becomes 19845 Hz. This keeps w
    // below pi, where the sine would vanish and alpha with it.
    const double w = 2.0 * pi * std::min(f, 0.45 * fs) / fs;
    return {std::cos(w), std::sin(w)};
}
} // namespace

Stereo stereo(Signal left, Signal right)
{
    return {std::move(left), std::move(right)};
}

Stereo mono(const Signal& both)
{
    return {both, both};
}

Signal sum(const Signal& a, const Signal& b, double gainB)
{
    Signal out(a);
    // The length comes from a, so b must be at least as long.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = (float)((double)a[i] + gainB * (double)b[i]);
    return out;
}

Signal scaled(const Signal& x, double gain)
{
    Signal out(x);
    for (auto& v : out)
        v = (float)(v * gain);
    return out;
}

Signal slice(const Signal& x, int start, int length)
{
    return Signal(x.begin() + start, x.begin() + start + length);
}

Signal join(std::initializer_list<Signal> pieces)
{
    Signal out;
    for (const auto& p : pieces)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Signal silence(int numSamples)
{
    return Signal((size_t)numSamples, 0.0f);
}

std::complex<double> Section::response(double frequency, double sampleRate) const
{
    const auto z1 = std::polar(1.0, -2.0 * pi * frequency / sampleRate);
    const auto z2 = z1 * z1;
    return (b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2);
}

Section lowShelf(double fs, double f, double gainDb, double slope)
{
    const auto [c, s] = trig(fs, f);
    // A is the square root of the linear gain, because the shelf reaches A * A at DC: +6 dB gives
    // A = 1.413 and a DC gain of 1.995.
    const double A = std::pow(10.0, gainDb / 40.0);
    // At slope 1 the first term drops out and alpha is s / sqrt(2), the same as a Q of 0.707.
    const double alpha = s / 2.0 * std::sqrt((A + 1.0 / A) * (1.0 / slope - 1.0) + 2.0);
    const double t = 2.0 * std::sqrt(A) * alpha;
    return {A * ((A + 1) - (A - 1) * c + t), 2 * A * ((A - 1) - (A + 1) * c), A * ((A + 1) - (A - 1) * c - t),
            (A + 1) + (A - 1) * c + t,       -2 * ((A - 1) + (A + 1) * c),    (A + 1) + (A - 1) * c - t};
}

Section highShelf(double fs, double f, double gainDb, double slope)
{
    const auto [c, s] = trig(fs, f);
    const double A = std::pow(10.0, gainDb / 40.0);
    const double alpha = s / 2.0 * std::sqrt((A + 1.0 / A) * (1.0 / slope - 1.0) + 2.0);
    const double t = 2.0 * std::sqrt(A) * alpha;
    return {A * ((A + 1) + (A - 1) * c + t), -2 * A * ((A - 1) + (A + 1) * c),
            A * ((A + 1) + (A - 1) * c - t), (A + 1) - (A - 1) * c + t,
            2 * ((A - 1) - (A + 1) * c),     (A + 1) - (A - 1) * c - t};
}

Section peaking(double fs, double f, double gainDb, double q)
{
    const auto [c, s] = trig(fs, f);
    const double A = std::pow(10.0, gainDb / 40.0);
    const double alpha = s / (2.0 * q);
    // At the centre frequency the response is the ratio of alpha * A to alpha / A, which is A
    // squared. At 0 dB the numerator equals the denominator.
    return {1 + alpha * A, -2 * c, 1 - alpha * A, 1 + alpha / A, -2 * c, 1 - alpha / A};
}

Section bandPass(double fs, double f, double q)
{
    const auto [c, s] = trig(fs, f);
    const double alpha = s / (2.0 * q);
    // The numerator is zero at DC and at Nyquist, and the gain at f is exactly 1 for any q.
    return {alpha, 0.0, -alpha, 1 + alpha, -2 * c, 1 - alpha};
}

double butterworth4PowerHighPass(double f, double fc, double fs)
{
    // The tangents carry the bilinear transform's frequency warping. At f = fc the ratio is 1 and
    // the power 0.5, and at f = 0 the ratio is infinite and the power 0.
    const double r = std::tan(pi * std::min(fc, 0.45 * fs) / fs) / std::tan(pi * f / fs);
    return 1.0 / (1.0 + std::pow(r, 8.0));
}

double butterworth4PowerLowPass(double f, double fc, double fs)
{
    const double r = std::tan(pi * f / fs) / std::tan(pi * std::min(fc, 0.45 * fs) / fs);
    return 1.0 / (1.0 + std::pow(r, 8.0));
}

double cascadeDb(const std::vector<Section>& sections, double frequency, double sampleRate)
{
    std::complex<double> h = 1.0;
    for (const auto& s : sections)
        h *= s.response(frequency, sampleRate);
    return 20.0 * std::log10(std::abs(h));
}

double impulseResponseDb(const Signal& h, double frequency, double sampleRate)
{
    std::complex<double> acc = 0.0;
    const double w = -2.0 * pi * frequency / sampleRate;
    for (size_t k = 0; k < h.size(); ++k)
        acc += (double)h[k] * std::polar(1.0, w * (double)k);
    return 20.0 * std::log10(std::abs(acc));
}

double toneAmplitude(const Signal& x, int start, int length, double frequency, double sampleRate)
{
    return testsignals::toneAmplitude(x.data() + start, length, frequency, sampleRate);
}

bool bitIdentical(const Signal& a, const Signal& b, int start, int length)
{
    // A negative length means from start to the end of a.
    if (length < 0)
        length = (int)a.size() - start;
    if ((int)a.size() < start + length || (int)b.size() < start + length)
        return false;
    // Comparing bytes is stricter than ==, since it tells -0 from +0, and it also accepts NaNs
    // with equal bits.
    return std::memcmp(a.data() + start, b.data() + start, sizeof(float) * (size_t)length) == 0;
}
} // namespace tonetest
