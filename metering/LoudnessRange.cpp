#include "metering/LoudnessRange.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double relativeGateLu = -20.0;
constexpr double lowPercentile = 0.10;
constexpr double highPercentile = 0.95;

/** Loudness as a power; the -0.691 offset of LUFS cancels in the relative gate. */
double powerOf(double lufs) noexcept
{
    return std::pow(10.0, lufs / 10.0);
}
} // namespace

void LoudnessRange::prepare()
{
    counts.assign((size_t)numBins, 0);
    reset();
}

void LoudnessRange::reset() noexcept
{
    // Only the bins written since the last reset can hold counts.
    if (highestBinUsed >= lowestBinUsed)
        std::fill(counts.begin() + lowestBinUsed, counts.begin() + highestBinUsed + 1, 0u);
    gatedPower = 0.0;
    gatedCount = 0;
    lowestBinUsed = numBins;
    highestBinUsed = -1;
}

void LoudnessRange::add(double lufs) noexcept
{
    if (counts.empty() || !(lufs > lowestLufs) || !std::isfinite(lufs))
        return;

    const double clamped = std::min(lufs, highestLufs);
    const int bin = std::min(numBins - 1, (int)((clamped - lowestLufs) / binWidthLu));
    ++counts[(size_t)bin];
    lowestBinUsed = std::min(lowestBinUsed, bin);
    highestBinUsed = std::max(highestBinUsed, bin);
    gatedPower += powerOf(clamped);
    ++gatedCount;
}

std::optional<float> LoudnessRange::getRangeLu() const noexcept
{
    if (gatedCount == 0)
        return std::nullopt;

    // Bins whose centre lies at or above the relative gate pass it.
    const double gate = 10.0 * std::log10(gatedPower / (double)gatedCount) + relativeGateLu;
    const int firstBin =
        std::clamp((int)std::ceil((gate - lowestLufs) / binWidthLu - 0.5), lowestBinUsed, highestBinUsed + 1);

    uint64_t passed = 0;
    for (int b = firstBin; b <= highestBinUsed; ++b)
        passed += counts[(size_t)b];
    if (passed == 0)
        return std::nullopt;

    // The percentiles are the sorted values at the nearest rank, (n - 1) p rounded.
    const auto rankOf = [passed](double p) { return (uint64_t)std::llround((double)(passed - 1) * p); };
    const uint64_t lowRank = rankOf(lowPercentile), highRank = rankOf(highPercentile);
    int lowBin = -1, highBin = -1;
    uint64_t below = 0; // values in the bins before b
    for (int b = firstBin; b <= highestBinUsed && highBin < 0; ++b)
    {
        const uint64_t here = counts[(size_t)b];
        if (lowBin < 0 && lowRank < below + here)
            lowBin = b;
        if (highRank < below + here)
            highBin = b;
        below += here;
    }
    return (float)((highBin - lowBin) * binWidthLu);
}
