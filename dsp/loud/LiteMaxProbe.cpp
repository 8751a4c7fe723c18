#include "dsp/loud/LiteMaxProbe.h"

#include <algorithm>
#include <cmath>
#include <iterator>

void LiteMaxProbe::prepare(int, double sampleRate)
{
    // From 88.2 kHz three positions (2/8, 4/8, 6/8) are enough.
    phaseStep = sampleRate >= 88200.0 ? 2 : 1;

    constexpr double pi = 3.14159265358979323846;
    for (int k = 1; k <= numPositions; ++k)
    {
        const double f = k / 8.0;
        double sum = 0.0;
        for (int n = 0; n < numTaps; ++n)
        {
            // Sinc centred between taps 31 and 32 under a raised cosine 64 samples wide.
            const double a = ((n - 31) - f) * pi;
            const float tap = (float)(std::sin(a) / a * (0.5 * std::cos(a / 32.0) + 0.5));
            taps[k - 1][n] = tap;
            sum += tap;
        }
        for (int n = 0; n < numTaps; ++n)
            taps[k - 1][n] = taps[k - 1][n] / (float)sum;
    }

    reset();
}

void LiteMaxProbe::reset()
{
    samplePeak = 0.0f;
    std::fill(std::begin(historyL), std::end(historyL), 0.0f);
    std::fill(std::begin(historyR), std::end(historyR), 0.0f);
    writePos = 0;
}

namespace
{
constexpr int lanes = 8;

/** 64-tap dot product. The partial sums run in eight independent lanes, which the
    compiler maps onto vector registers without having to reassociate a reduction;
    the lanes are added up in a fixed tree at the end. */
inline float dot64(const float* c, const float* w) noexcept
{
    float acc[lanes] = {};
    for (int n = 0; n < LiteMaxProbe::numTaps; n += lanes)
        for (int j = 0; j < lanes; ++j)
            acc[j] += c[n + j] * w[n + j];
    return ((acc[0] + acc[4]) + (acc[2] + acc[6])) + ((acc[1] + acc[5]) + (acc[3] + acc[7]));
}
} // namespace

float LiteMaxProbe::tick(float left, float right) noexcept
{
    const int p = writePos;
    historyL[p] = historyL[p + numTaps] = left;
    historyR[p] = historyR[p + numTaps] = right;

    // Oldest to newest; positions 31 and 32 are the samples 32 and 31 old.
    const float* wL = historyL + p + 1;
    const float* wR = historyR + p + 1;

    samplePeak = std::max(std::max(std::fabs(wL[31]), std::fabs(wL[32])),
                          std::max(std::fabs(wR[31]), std::fabs(wR[32])));
    float m = samplePeak;

    for (int k = phaseStep - 1; k < numPositions; k += phaseStep)
    {
        const float yL = dot64(taps[k], wL);
        const float yR = dot64(taps[k], wR);
        m = std::max(m, std::max(std::fabs(yL), std::fabs(yR)));
    }

    writePos = (p + 1) & (numTaps - 1);
    return m;
}
