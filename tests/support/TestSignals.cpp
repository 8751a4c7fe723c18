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
        const int r = std::min(rows - 1, __builtin_ctz(counter));
        sum -= row[r];
        row[r] = dist(rng);
        sum += row[r];
        out[(size_t)i] = sum + dist(rng);
    }
    double acc = 0.0;
    for (double v : out)
        acc += v * v;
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
        const double w = 0.5 - 0.5 * std::cos(2.0 * pi * i / (n - 1));
        const double a = 2.0 * pi * frequency * i / sampleRate;
        re += w * x[i] * std::cos(a);
        im -= w * x[i] * std::sin(a);
        wsum += w;
    }
    return 2.0 * std::sqrt(re * re + im * im) / wsum;
}

double truePeak(const float* x, int n)
{
    return truePeak(x, n, 0, n);
}

double truePeak(const float* x, int n, int from, int to)
{
    constexpr int factor = 16;
    constexpr int halfTaps = 48;
    constexpr int taps = 2 * halfTaps;
    // Hann-windowed sinc kernels, one per point k/16 between two samples: tap m weighs
    // the sample m - halfTaps + 1 places after the earlier one.
    static const auto kernels = []
    {
        std::vector<double> k((size_t)(factor * taps));
        for (int position = 1; position < factor; ++position)
            for (int m = 0; m < taps; ++m)
            {
                const double d = (double)position / factor - (m - halfTaps + 1);
                const double window = 0.5 + 0.5 * std::cos(pi * d / (halfTaps + 1));
                k[(size_t)(position * taps + m)] = std::sin(pi * d) / (pi * d) * window;
            }
        return k;
    }();

    from = std::max(from, 0);
    to = std::min(to, n);
    double best = from < to ? peak(x + from, to - from) : 0.0;
    for (int i = from; i < to && i + 1 < n; ++i)
        for (int position = 1; position < factor; ++position)
        {
            const double* kernel = kernels.data() + position * taps;
            double y = 0.0;
            for (int m = 0; m < taps; ++m)
            {
                const int j = i - halfTaps + 1 + m;
                if (j >= 0 && j < n)
                    y += x[j] * kernel[m];
            }
            best = std::max(best, std::fabs(y));
        }
    return best;
}

void Stereo::append(const Stereo& other)
{
    left.insert(left.end(), other.left.begin(), other.left.end());
    right.insert(right.end(), other.right.begin(), other.right.end());
}

Stereo concat(std::initializer_list<Stereo> parts)
{
    Stereo out;
    for (const auto& p : parts)
        out.append(p);
    return out;
}
} // namespace testsignals
