#pragma once

#include "metering/BandReading.h"
#include "metering/PublishedMeters.h"
#include "metering/TriZone.h"

/** Follows the input-health readings over a whole render the way the editor's
    input-health display does (a tick every 41 ms of audio, same smoothing and the
    same IDLE rule), and sums up each band as the average of what it showed. */
class InputHealthSummary
{
public:
    /** Target zone of a band: positions relative to the mix loudness, crest minimum. */
    using Target = mirel::trizone::BandTarget;

    using Verdict = mirel::trizone::Verdict;

    struct Band
    {
        bool valid = false;         ///< the band showed a reading at least once
        float positionDb = 0.0f;    ///< average 3-second position relative to the mix loudness
        float crestDb = 0.0f;       ///< average crest factor
        double activeSeconds = 0.0; ///< time the band showed a reading
        Verdict verdict = Verdict::idle;
    };

    static constexpr double tickSeconds = 0.041;
    static const char* bandName(int band) noexcept;
    static Target target(int band) noexcept;

    /** One display tick on the current published readings. */
    void tick(const PublishedMeters& published) noexcept;

    /** The three bands, averaged over every tick at which they showed a reading. */
    Band band(int index) const noexcept;

private:
    struct Display
    {
        mirel::trizone::BandReading shown;
        double positionSum = 0.0;
        double crestSum = 0.0;
        long validTicks = 0;
    };

    Display bands[3];
};
