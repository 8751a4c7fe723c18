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
} // namespace mirel::trizone
