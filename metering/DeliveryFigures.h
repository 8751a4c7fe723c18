#pragma once

#include <algorithm>
#include <optional>

/** The figures a master is delivered by, derived from the meters' readings, and the
    floors under which a reading counts as none. The editor's MONITORING page and the
    report of mirel-render both show them, so they are defined here once. */
namespace mirel::delivery
{
/** A loudness with no reading (silence, or nothing measured yet). */
inline constexpr float loudnessFloorLufs = -70.0f;
/** A peak or a derived figure with no reading. */
inline constexpr float noReadingDb = -100.0f;
/** Loudness readings at or below this are shown as none. */
inline constexpr float loudnessSilentBelowLufs = -69.0f;
/** True peaks at or below this are shown as none. */
inline constexpr float peakSilentBelowDb = -80.0f;

/** Lossy codecs want this much headroom under 0 dBTP. */
inline constexpr float codecCeilingDbtp = -1.0f;
/** The loudness the big streaming platforms normalise to. */
inline constexpr float streamingTargetsLufs[2] = {-14.0f, -16.0f};

inline bool isLoudnessReading(float lufs) noexcept
{
    return lufs > loudnessSilentBelowLufs;
}

inline bool isPeakReading(float db) noexcept
{
    return db > peakSilentBelowDb;
}

/** PLR: true-peak maximum minus integrated loudness, when both are readings. */
inline std::optional<float> peakToLoudnessRatio(float truePeakDb, float integratedLufs) noexcept
{
    if (isLoudnessReading(integratedLufs) && isPeakReading(truePeakDb))
        return truePeakDb - integratedLufs;
    return std::nullopt;
}

/** Short-term loudness lost by the mono fold (LU, never negative), when both are readings. */
inline std::optional<float> monoLoss(float shortTermLufs, float monoShortTermLufs) noexcept
{
    if (isLoudnessReading(shortTermLufs) && isLoudnessReading(monoShortTermLufs))
        return std::max(0.0f, shortTermLufs - monoShortTermLufs);
    return std::nullopt;
}

/** The gain a platform normalising to targetLufs applies: a cut, never a boost. */
inline std::optional<float> streamingGain(float integratedLufs, float targetLufs) noexcept
{
    if (isLoudnessReading(integratedLufs))
        return std::min(targetLufs - integratedLufs, 0.0f);
    return std::nullopt;
}

/** How far the true peak sits above the codec ceiling (0 when at or below it). */
inline std::optional<float> codecExcess(float truePeakDb) noexcept
{
    if (!isPeakReading(truePeakDb))
        return std::nullopt;
    return std::max(0.0f, truePeakDb - codecCeilingDbtp);
}
} // namespace mirel::delivery
