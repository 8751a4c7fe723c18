#pragma once

#include <cstdint>
#include <optional>
#include <vector>

/** Loudness range (LRA, EBU Tech 3342) of a programme from its short-term loudness values
    (3 s windows, taken every 100 ms or more often): the spread between the 10th and the 95th
    percentile of the values that pass the absolute gate (-70 LUFS) and the relative gate
    (20 LU under the power average of the absolutely gated values).

    The values are kept in a histogram of 0.01 LU bins from -70 to +30 LUFS (values above
    +30 count in the top bin), so a programme of any length costs the same memory and the
    percentiles come out to within a hundredth of a LU. Only prepare() allocates: add() and
    getRangeLu() may run on an audio thread. */
class LoudnessRange
{
public:
    static constexpr double binWidthLu = 0.01;
    static constexpr double lowestLufs = -70.0;
    static constexpr double highestLufs = 30.0;
    static constexpr int numBins = 10000;

    void prepare();
    void reset() noexcept;

    /** Adds one short-term loudness value (LUFS). Values at or below -70 LUFS (a meter's
        "no reading" floor included) and non-finite ones do not pass the absolute gate. */
    void add(double shortTermLufs) noexcept;

    /** The range in LU, or nothing while no value has passed both gates. */
    std::optional<float> getRangeLu() const noexcept;

    /** Values that passed the absolute gate so far. */
    uint64_t getGatedCount() const noexcept { return gatedCount; }

private:
    std::vector<uint32_t> counts;
    double gatedPower = 0.0; // sum of the absolutely gated values as powers
    uint64_t gatedCount = 0;
    int lowestBinUsed = numBins, highestBinUsed = -1;
};
