/*
 * Accumulates smoothed band readings tick by tick and averages them on request. Each tick passes
 * the published meters through the band's own reading, then adds position and crest to running
 * sums that band() divides by the tick count and rates, without altering them.
 */
#include "cli/InputHealthSummary.h"

const char* InputHealthSummary::bandName(int band) noexcept
{
    static const char* const names[3] = {"LOW", "MID", "HIGH"};
    return names[band];
}

InputHealthSummary::Target InputHealthSummary::target(int band) noexcept
{
    static constexpr Target targets[3] = {mirel::trizone::low, mirel::trizone::mid, mirel::trizone::high};
    return targets[band];
}

void InputHealthSummary::tick(const PublishedMeters& published) noexcept
{
    const float mix = published.inputShortTermLufs.load();
    for (int k = 0; k < 3; ++k)
    {
        auto& s = bands[k];
        s.shown.update(published.bandLevelDb[k].load(), published.bandLevel3sDb[k].load(),
                       published.bandCrestDb[k].load(), mix);
        // Invalid ticks still update the reading but stay out of both sums and count, so they
        // cannot pull the averages.
        if (!s.shown.valid)
            continue;
        s.positionSum += s.shown.positionDb;
        s.crestSum += s.shown.crestDb;
        ++s.validTicks;
    }
}

InputHealthSummary::Band InputHealthSummary::band(int index) const noexcept
{
    const auto& s = bands[index];
    Band b;
    b.valid = s.validTicks > 0;
    if (b.valid)
    {
        b.positionDb = (float)(s.positionSum / (double)s.validTicks);
        b.crestDb = (float)(s.crestSum / (double)s.validTicks);
        // 100 valid ticks make 4.1 s.
        b.activeSeconds = (double)s.validTicks * tickSeconds;
    }
    b.verdict = mirel::trizone::rate(b.valid, b.positionDb, b.crestDb, target(index));
    return b;
}
