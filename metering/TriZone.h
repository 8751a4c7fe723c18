#pragma once

/** Target zones of the input-health display, per band: where the band's 3-second
    level usually sits relative to the mix's short-term loudness in commercial
    releases, and the crest factor under which the band counts as crushed. */
namespace mirel::trizone
{
struct BandTarget
{
    float zoneLowDb;  // below: TOO QUIET (dB relative to the mix loudness)
    float zoneHighDb; // above: TOO LOUD (dB relative to the mix loudness)
    float minCrestDb; // inside the zone but below this crest factor: CRUSHED
};

inline constexpr BandTarget low{-11.5f, -5.5f, 1.0f};
inline constexpr BandTarget mid{-7.5f, -1.5f, 5.0f};
inline constexpr BandTarget high{-22.0f, -14.0f, 4.0f};

/** What the display says of one band. */
enum class Verdict
{
    idle,
    tooQuiet,
    tooLoud,
    crushed,
    perfect
};

/** The rating of one band: IDLE without a reading, TOO QUIET / TOO LOUD outside the
    zone (its edges count as inside), CRUSHED inside it with too little crest. */
constexpr Verdict rate(bool valid, float positionDb, float crestDb, const BandTarget& target) noexcept
{
    if (!valid)
        return Verdict::idle;
    if (positionDb < target.zoneLowDb)
        return Verdict::tooQuiet;
    if (positionDb > target.zoneHighDb)
        return Verdict::tooLoud;
    if (crestDb < target.minCrestDb)
        return Verdict::crushed;
    return Verdict::perfect;
}

/** The verdict as the display writes it. */
constexpr const char* verdictText(Verdict verdict) noexcept
{
    switch (verdict)
    {
    case Verdict::idle:
        return "IDLE";
    case Verdict::tooQuiet:
        return "TOO QUIET";
    case Verdict::tooLoud:
        return "TOO LOUD";
    case Verdict::crushed:
        return "CRUSHED";
    case Verdict::perfect:
        return "PERFECT";
    }
    return "";
}
} // namespace mirel::trizone
