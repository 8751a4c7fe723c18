#include "cli/InputHealthSummary.h"

const char* InputHealthSummary::bandName(int band) noexcept
{
    static const char* const names[3] = {"LOW", "MID", "HIGH"};
    return names[band];
}

InputHealthSummary::Target InputHealthSummary::target(int band) noexcept
{
    // The bands' usual share of the mix loudness in commercial releases.
    static constexpr Target targets[3] = {
        {-11.5f, -5.5f, 1.0f}, {-7.5f, -1.5f, 5.0f}, {-22.0f, -14.0f, 4.0f}};
    return targets[band];
}

const char* InputHealthSummary::verdictText(Verdict verdict) noexcept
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

InputHealthSummary::Verdict InputHealthSummary::rate(bool valid, float positionDb, float crestDb,
                                                     const Target& t) noexcept
{
    if (!valid)
        return Verdict::idle;
    if (positionDb < t.zoneLowDb)
        return Verdict::tooQuiet;
    if (positionDb > t.zoneHighDb)
        return Verdict::tooLoud;
    if (crestDb < t.minCrestDb)
        return Verdict::crushed;
    return Verdict::perfect;
}

void InputHealthSummary::tick(const PublishedMeters& published) noexcept
{
    const float mix = published.inputShortTermLufs.load();

    for (int k = 0; k < 3; ++k)
    {
        auto& s = bands[k];
        if (mix <= -60.0f)
        {
            s.valid = s.primed = false;
            continue;
        }

        const float level = published.bandLevelDb[k].load();
        const float level3s = published.bandLevel3sDb[k].load();
        const float crest = published.bandCrestDb[k].load();

        if (level <= -69.0f)
        {
            s.valid = s.primed = false;
            continue;
        }
        s.valid = level3s > -69.0f;
        if (!s.valid)
        {
            s.primed = false;
            continue;
        }

        const float rel = level - mix;
        const float rel3 = level3s - mix;
        if (s.primed)
        {
            s.nowDb = rel > s.nowDb ? rel : s.nowDb + 0.12f * (rel - s.nowDb);
            s.positionDb += 0.15f * (rel3 - s.positionDb);
        }
        else
        {
            s.nowDb = rel;
            s.positionDb = rel3;
        }
        s.crestDb += 0.1f * (crest - s.crestDb);
        s.primed = true;

        s.positionSum += s.positionDb;
        s.crestSum += s.crestDb;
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
        b.activeSeconds = (double)s.validTicks * tickSeconds;
    }
    b.verdict = rate(b.valid, b.positionDb, b.crestDb, target(index));
    return b;
}
