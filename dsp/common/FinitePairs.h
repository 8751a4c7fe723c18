#pragma once

#include <cmath>

/** Tests of the stages that pass non-finite sample pairs through untouched: a pair counts
    as non-finite when left + right is infinite or NaN. */
namespace mirel::finitepairs
{
inline bool isFinitePair(const float* left, const float* right, int i) noexcept
{
    return std::isfinite(left[i] + right[i]);
}

/** The first index in [begin, end) whose pair is not finite, or end. */
inline int firstNonFinitePair(const float* left, const float* right, int begin, int end) noexcept
{
    while (begin < end && isFinitePair(left, right, begin))
        ++begin;
    return begin;
}

/** Whether all n pairs are finite, tested without a branch per sample. */
inline bool allPairsFinite(const float* left, const float* right, int n) noexcept
{
    int nonFinite = 0;
    for (int i = 0; i < n; ++i)
    {
        const float sum = left[i] + right[i];
        nonFinite |= (int)(sum - sum != 0.0f); // x - x is NaN for infinities and NaN, else 0
    }
    return nonFinite == 0;
}
} // namespace mirel::finitepairs
