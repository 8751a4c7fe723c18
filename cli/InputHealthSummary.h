#pragma once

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

    enum class Verdict
    {
        idle,
        tooQuiet,
        tooLoud,
        crushed,
        perfect
    };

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
    static const char* verdictText(Verdict verdict) noexcept;

    /** The display's rating of one band: IDLE without a reading, TOO QUIET / TOO LOUD
        outside the zone (its edges count as inside), CRUSHED inside it with too little crest. */
    static Verdict rate(bool valid, float positionDb, float crestDb, const Target& target) noexcept;

    /** One display tick on the current published readings. */
    void tick(const PublishedMeters& published) noexcept;

    /** The three bands, averaged over every tick at which they showed a reading. */
    Band band(int index) const noexcept;

private:
    struct Display
    {
        bool valid = false;
        bool primed = false;
        float nowDb = -30.0f;
        float positionDb = -30.0f;
        float crestDb = 0.0f;
        double positionSum = 0.0;
        double crestSum = 0.0;
        long validTicks = 0;
    };

    Display bands[3];
};
