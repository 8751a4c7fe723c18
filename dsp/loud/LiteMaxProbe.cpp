#include "dsp/loud/LiteMaxProbe.h"

#include "dsp/VectorClones.h"
#include "dsp/simd/Vectors.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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

    // Position (8 - k)/8 uses the taps of k/8 mirrored, so a pair needs one pass over the
    // sums w[n] + w[63 - n] (even part) and the differences w[n] - w[63 - n] (odd part).
    for (int n = 0; n < numTaps / 2; ++n)
    {
        for (int k = 0; k < numFolded; ++k)
        {
            const float* c = taps[std::min(k / 2, 3)];
            const float a = c[n];
            const float b = c[numTaps - 1 - n];
            const float value = (k % 2 == 0 ? a + b : a - b) * 0.5f;
            std::fill(std::begin(foldedTaps[n][k]), std::end(foldedTaps[n][k]), value);
        }
    }

    reset();
}

void LiteMaxProbe::reset()
{
    samplePeak = 0.0f;
    std::fill(std::begin(historyL), std::end(historyL), 0.0f);
    std::fill(std::begin(historyR), std::end(historyR), 0.0f);
    writePos = keep;
}

int LiteMaxProbe::roomForFrames() noexcept
{
    constexpr int usable = historyLength - (lanes - 1);
    if (usable - writePos < lanes * 4)
    {
        std::memmove(historyL, historyL + writePos - keep, sizeof(float) * keep);
        std::memmove(historyR, historyR + writePos - keep, sizeof(float) * keep);
        writePos = keep;
    }
    return usable - writePos;
}

namespace
{
// Vectors are passed by value between always-inlined helpers only, never across a real call.
#pragma GCC diagnostic ignored "-Wpsabi"
constexpr int lanes = LiteMaxProbe::lanes;
using Lanes = mirel::simd::Float8;
static_assert(lanes == mirel::simd::laneCount<Lanes>, "one frame per vector lane");
constexpr int halfTaps = LiteMaxProbe::numTaps / 2;

using mirel::simd::load;

/** m = max(m, |v|) in every lane. */
MIREL_ALWAYS_INLINE void raiseToMagnitude(Lanes& m, const Lanes& v) noexcept
{
    m = mirel::simd::max(m, mirel::simd::abs(v));
}

using FoldedTaps = float[7][lanes];

/** Adds t · x to the accumulator, t being eight copies of one folded tap. */
MIREL_ALWAYS_INLINE void accumulate(Lanes& acc, const float* t, const Lanes& x) noexcept
{
    Lanes tap;
    load(tap, t);
    acc += tap * x;
}

/** Raises m to the largest interpolated magnitude of the windows x + j (64 samples
    each), for the eight lanes j. Pair k (k/8 and (8 - k)/8) is even · sums ± odd ·
    differences; only 2/8, 4/8 and 6/8 are computed when allPositions is false. */
template <bool allPositions>
MIREL_ALWAYS_INLINE void raiseByInterpolation(Lanes& m, const float* x, const FoldedTaps* folded) noexcept
{
    Lanes e1 = {}, o1 = {}, e2 = {}, o2 = {}, e3 = {}, o3 = {}, e4 = {};
    const float* earlyTap = x;
    const float* lateTap = x + (2 * halfTaps - 1);
    MIREL_UNROLL(8)
    for (int n = 0; n < halfTaps; ++n, ++earlyTap, --lateTap)
    {
        Lanes early, late;
        load(early, earlyTap);
        load(late, lateTap);
        const Lanes s = early + late;
        const Lanes d = early - late;
        const FoldedTaps& t = folded[n];
        accumulate(e2, t[2], s);
        accumulate(o2, t[3], d);
        accumulate(e4, t[6], s);
        if (allPositions)
        {
            accumulate(e1, t[0], s);
            accumulate(o1, t[1], d);
            accumulate(e3, t[4], s);
            accumulate(o3, t[5], d);
        }
    }
    raiseToMagnitude(m, e4);
    raiseToMagnitude(m, e2 + o2);
    raiseToMagnitude(m, e2 - o2);
    if (allPositions)
    {
        raiseToMagnitude(m, e1 + o1);
        raiseToMagnitude(m, e1 - o1);
        raiseToMagnitude(m, e3 + o3);
        raiseToMagnitude(m, e3 - o3);
    }
}

/** Peak estimates of numFrames frames whose newest samples start at first. Eight frames
    are computed together; lanes past the block read older history and are dropped. */
template <bool interpolate, bool allPositions>
MIREL_ALWAYS_INLINE void peaksOfFrames(const float* historyL, const float* historyR, int first, int numFrames,
                                       const FoldedTaps* folded, float* peaks) noexcept
{
    for (int g = 0; g < numFrames; g += lanes)
    {
        const float* xL = historyL + first + g - (2 * halfTaps - 1);
        const float* xR = historyR + first + g - (2 * halfTaps - 1);

        // The centre samples (window positions 31 and 32) of both channels.
        Lanes m = {}, c;
        for (const float* centre : {xL + halfTaps - 1, xL + halfTaps, xR + halfTaps - 1, xR + halfTaps})
        {
            load(c, centre);
            raiseToMagnitude(m, c);
        }
        if (interpolate)
        {
            raiseByInterpolation<allPositions>(m, xL, folded);
            raiseByInterpolation<allPositions>(m, xR, folded);
        }
        if (numFrames - g >= lanes)
            std::memcpy(peaks + g, &m, sizeof(m));
        else
            std::memcpy(peaks + g, &m, sizeof(float) * (size_t)(numFrames - g));
    }
}
} // namespace

MIREL_VECTOR_CLONES
void LiteMaxProbe::pushFrames(const float* left, const float* right, float* peaks, int numFrames,
                              bool interpolate) noexcept
{
    while (numFrames > 0)
    {
        const int n = std::min(numFrames, roomForFrames());
        std::copy_n(left, n, historyL + writePos);
        std::copy_n(right, n, historyR + writePos);
        if (!interpolate)
            peaksOfFrames<false, false>(historyL, historyR, writePos, n, foldedTaps, peaks);
        else if (phaseStep == 1)
            peaksOfFrames<true, true>(historyL, historyR, writePos, n, foldedTaps, peaks);
        else
            peaksOfFrames<true, false>(historyL, historyR, writePos, n, foldedTaps, peaks);
        writePos += n;
        left += n;
        right += n;
        peaks += n;
        numFrames -= n;
    }

    // The centre samples of the newest window.
    const float* cL = historyL + writePos - 1 - halfTaps;
    const float* cR = historyR + writePos - 1 - halfTaps;
    samplePeak =
        std::max(std::max(std::fabs(cL[0]), std::fabs(cL[1])), std::max(std::fabs(cR[0]), std::fabs(cR[1])));
}

void LiteMaxProbe::process(const float* left, const float* right, float* peaks, int numFrames) noexcept
{
    pushFrames(left, right, peaks, numFrames, true);
}

void LiteMaxProbe::processSamplePeaks(const float* left, const float* right, float* peaks,
                                      int numFrames) noexcept
{
    pushFrames(left, right, peaks, numFrames, false);
}

float LiteMaxProbe::tick(float left, float right) noexcept
{
    float peak = 0.0f;
    process(&left, &right, &peak, 1);
    return peak;
}
