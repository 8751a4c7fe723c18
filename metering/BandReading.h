#pragma once

namespace mirel::trizone
{
/** What the input-health display shows of one band, smoothed over its ticks (one
    every 41 ms). The editor's pillars and the render tool's summary both follow the
    published readings through it, so they show the same values. */
struct BandReading
{
    static constexpr float silentMixLufs = -60.0f; ///< at or below: no band has a reading
    static constexpr float noBandDb = -69.0f;      ///< at or below: the band has no reading

    bool valid = false;        ///< the band has a reading to show
    bool primed = false;       ///< the smoothed values hold a previous reading
    float nowDb = -30.0f;      ///< level relative to the mix: fast rise, slow fall
    float positionDb = -30.0f; ///< 3-second level relative to the mix, smoothed
    float crestDb = 0.0f;      ///< crest factor, smoothed

    /** One tick on the band's level, 3-second level and crest factor and the mix's
        short-term loudness. */
    void update(float levelDb, float level3sDb, float crest, float mixLufs) noexcept
    {
        if (mixLufs <= silentMixLufs || levelDb <= noBandDb)
        {
            valid = false;
            primed = false;
            return;
        }

        valid = level3sDb > noBandDb;
        if (!valid)
        {
            primed = false;
            return;
        }

        const float rel = levelDb - mixLufs;
        const float rel3 = level3sDb - mixLufs;
        if (primed)
        {
            nowDb = rel > nowDb ? rel : nowDb + 0.12f * (rel - nowDb);
            positionDb += 0.15f * (rel3 - positionDb);
        }
        else
        {
            // First reading after a pause: taken over without smoothing.
            nowDb = rel;
            positionDb = rel3;
        }
        crestDb += 0.1f * (crest - crestDb);
        primed = true;
    }
};
} // namespace mirel::trizone
