/*
 * Generates seeded or closed-form signals and measures level, tone amplitude and true peak in
 * linear units, with toDb() for decibels. The true-peak reading combines the samples themselves
 * with points interpolated by a kernel table that is built on first use and then shared. The
 * Stereo functions apply the mono ones per channel or return edited copies; append() alone changes
 * its object.
 */
#include "support/TestSignals.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace testsignals
{
namespace
{
constexpr double pi = 3.14159265358979323846;
}

Signal sine(double frequency, double sampleRate, int numSamples, double amplitude, double phase)
{
    Signal s((size_t)numSamples);
    for (int i = 0; i < numSamples; ++i)
        s[(size_t)i] = (float)(amplitude * std::sin(2.0 * pi * frequency * i / sampleRate + phase));
    return s;
}

Signal whiteNoise(int numSamples, double amplitude, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-amplitude, amplitude);
    Signal s((size_t)numSamples);
    for (auto& v : s)
        v = (float)dist(rng);
    return s;
}

Signal pinkNoise(int numSamples, double targetRms, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    constexpr int rows = 16;
    double row[rows] = {};
    double sum = 0.0;
    std::vector<double> out((size_t)numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        // Each row is refreshed at half the rate of the previous one.
        const unsigned counter = (unsigned)i + 1u;
        // Trailing zeros of 1, 2, 3, 4 pick rows 0, 1, 0, 2. Counting from 1 matters because
        // __builtin_ctz(0) is undefined; the clamp sends 65536, with 16 zeros, to row 15.
        const int r = std::min(rows - 1, __builtin_ctz(counter));
        // Swapping one row's old value for its new one keeps the sum current without adding up all
        // 16 rows.
        sum -= row[r];
        row[r] = dist(rng);
        sum += row[r];
        out[(size_t)i] = sum + dist(rng);
    }
    double acc = 0.0;
    for (double v : out)
        acc += v * v;
    // Scaling by the measured RMS makes the result hit the target whatever the seed; an empty
    // signal gets scale 0 and no division.
    const double scale = acc > 0.0 ? targetRms / std::sqrt(acc / numSamples) : 0.0;
    Signal s((size_t)numSamples);
    for (int i = 0; i < numSamples; ++i)
        s[(size_t)i] = (float)(out[(size_t)i] * scale);
    return s;
}

double rms(const float* x, int n)
{
    if (n <= 0)
        return 0.0;
    double acc = 0.0;
    for (int i = 0; i < n; ++i)
        acc += (double)x[i] * x[i];
    return std::sqrt(acc / n);
}

double toDb(double linear)
{
    // The floor makes silence read -400 dB instead of minus infinity.
    return 20.0 * std::log10(std::max(linear, 1.0e-20));
}

double rmsDb(const float* x, int n)
{
    return toDb(rms(x, n));
}

double peak(const float* x, int n)
{
    double p = 0.0;
    for (int i = 0; i < n; ++i)
        p = std::max(p, (double)std::fabs(x[i]));
    return p;
}

double toneAmplitude(const float* x, int n, double frequency, double sampleRate)
{
    double re = 0.0, im = 0.0, wsum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        // The window is zero at both ends, so n must be at least 3 for wsum to be above zero.
        const double w = 0.5 - 0.5 * std::cos(2.0 * pi * i / (n - 1));
        const double a = 2.0 * pi * frequency * i / sampleRate;
        re += w * x[i] * std::cos(a);
        im -= w * x[i] * std::sin(a);
        wsum += w;
    }
    // A real sine puts half its amplitude at the positive frequency, hence the 2; dividing by wsum
    // undoes the window's gain.
    return 2.0 * std::sqrt(re * re + im * im) / wsum;
}

namespace
{
// Power series of the modified Bessel function I0, each term made from the previous one; 59 terms
// are ample for arguments up to the 12 used here.
double besselI0(double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 60; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

constexpr int tpFactor = 16;
constexpr int tpHalf = 128;
// Must stay a multiple of 8, the step of the convolution loop in truePeak().
constexpr int tpTaps = 2 * tpHalf;

/** Kernel k - 1 reconstructs the point k/16 past a sample from the 256 samples around it
    (tap j weighs the sample j - 127 places after it): a Kaiser-windowed sinc (beta 12). */
const std::vector<float>& truePeakKernels()
{
    static const std::vector<float> table = []
    {
        std::vector<float> t((size_t)(tpFactor - 1) * tpTaps);
        const double beta = 12.0;
        for (int k = 1; k < tpFactor; ++k)
        {
            const double frac = (double)k / tpFactor;
            for (int j = 0; j < tpTaps; ++j)
            {
                // Never zero, as frac runs from 1/16 to 15/16, so the sinc needs no special case:
                // for k = 8, taps 127 and 128 give -0.5 and 0.5.
                const double d = (j - (tpHalf - 1)) - frac;
                const double r = d / (tpHalf + 1);
                const double w = besselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / besselI0(beta);
                t[(size_t)((k - 1) * tpTaps + j)] = (float)(std::sin(pi * d) / (pi * d) * w);
            }
        }
        return t;
    }();
    return table;
}
} // namespace

double truePeak(const float* x, int n)
{
    // Beyond these limits the kernels see only silence.
    return truePeak(x, n, -tpHalf, n + tpHalf);
}

double truePeak(const float* x, int n, int from, int to)
{
    const auto& kernels = truePeakKernels();
    // This clamp keeps reads inside the padding: the first window starts at index 1 of padded, the
    // last ends at its final element.
    from = std::max(from, -tpHalf);
    to = std::min(to, n + tpHalf);
    // The signal with silence around it, so that every kernel reads inside the buffer.
    std::vector<float> padded((size_t)(n + 2 * tpTaps), 0.0f);
    std::copy(x, x + n, padded.begin() + tpTaps);

    const int firstSample = std::max(from, 0), lastSample = std::min(to, n);
    // Points on the samples are read directly, which is why the table has 15 kernels and not 16;
    // an empty range starts from 0.
    double best = firstSample < lastSample ? peak(x + firstSample, lastSample - firstSample) : 0.0;
    for (int i = from; i < to; ++i)
    {
        // Tap 0 lines up with sample i - 127.
        const float* w = padded.data() + tpTaps + i - (tpHalf - 1);
        for (int k = 0; k < tpFactor - 1; ++k)
        {
            const float* c = kernels.data() + (size_t)k * tpTaps;
            // Eight partial sums in float: the compiler vectorises them, and they keep the
            // rounding far below what the test bounds resolve.
            float acc[8] = {};
            for (int j = 0; j < tpTaps; j += 8)
                for (int m = 0; m < 8; ++m)
                    acc[m] += c[j + m] * w[j + m];
            const double y =
                ((acc[0] + acc[4]) + (acc[2] + acc[6])) + ((acc[1] + acc[5]) + (acc[3] + acc[7]));
            best = std::max(best, std::fabs(y));
        }
    }
    return best;
}

double truePeak(const Stereo& x)
{
    return std::max(truePeak(x.left), truePeak(x.right));
}

void Stereo::append(const Stereo& other)
{
    // other must be a different object, since a vector cannot insert its own range.
    left.insert(left.end(), other.left.begin(), other.left.end());
    right.insert(right.end(), other.right.begin(), other.right.end());
}

Stereo Stereo::scaled(double gain) const
{
    Stereo s = *this;
    for (auto* ch : {&s.left, &s.right})
        for (auto& v : *ch)
            v = (float)(v * gain);
    return s;
}

Stereo Stereo::delayed(int frames) const
{
    Stereo s(size());
    // With frames = 3, frame 3 takes the old frame 0 and frames 0 to 2 stay silent; a delay of
    // size() or more gives silence. frames must not be negative.
    for (int i = frames; i < size(); ++i)
    {
        s.left[(size_t)i] = left[(size_t)(i - frames)];
        s.right[(size_t)i] = right[(size_t)(i - frames)];
    }
    return s;
}

Stereo Stereo::tail(int fromFrame) const
{
    // fromFrame may run from 0 to size(), where the result is empty.
    return Stereo(Signal(left.begin() + fromFrame, left.end()),
                  Signal(right.begin() + fromFrame, right.end()));
}

double Stereo::peak() const
{
    // Qualified because the member peak() hides the free functions here.
    return std::max(testsignals::peak(left), testsignals::peak(right));
}

Stereo concat(std::initializer_list<Stereo> parts)
{
    Stereo out;
    for (const auto& p : parts)
        out.append(p);
    return out;
}
} // namespace testsignals
