/*
 * Turns meter values into the text and colour the panels show, keeping no state between calls. The
 * true-peak lamp and the true-peak row share one comparison against one reference, so they agree
 * on what is over. A value without a reading is caught before it is formatted and becomes a dash
 * or NO SIGNAL.
 */
#include "editor/ReadingRules.h"

#include "editor/MirelStyle.h"
#include "editor/NoltDrawing.h"
#include "editor/PanelText.h"
#include "metering/DeliveryFigures.h"

#include <algorithm>

namespace mirel::readingrules
{
namespace
{
namespace palette = mirel::style::palette;
namespace delivery = mirel::delivery;

using mirel::nolt::withAlphaByte;
} // namespace

float truePeakReference(bool samplePeakMode, float ceilingDb)
{
    return samplePeakMode ? 0.0f : ceilingDb;
}

bool isOverReference(float truePeakDb, bool samplePeakMode, float ceilingDb)
{
    // The comparison is strict: with a ceiling of -1 dB the limit is -0.95, so -0.96 still counts
    // as under and -0.9 as over.
    return truePeakDb > truePeakReference(samplePeakMode, ceilingDb) + peakTolerance;
}

Reading limiterStatus(float limiterDb)
{
    // Reduction arrives as negative dB: -0.3 reads ACTIVE, while -0.02 and 0 read IDLE.
    if (limiterDb < -0.05f)
        return {"ACTIVE", mirel::nolt::colours::platinum};
    return {"IDLE", withAlphaByte(palette::textLabel, 0x4c)};
}

Reading truePeakStatus(float truePeakDb, bool samplePeakMode, float ceilingDb)
{
    // Must come first, because a silent peak of -100 would otherwise pass as UNDER.
    if (!delivery::isPeakReading(truePeakDb))
        return {"NO SIGNAL", withAlphaByte(palette::textLabel, 0x4c)};
    if (isOverReference(truePeakDb, samplePeakMode, ceilingDb))
        return {samplePeakMode ? "OVER 0 dBTP" : "OVER CEILING", overRed};
    return {samplePeakMode ? "UNDER 0 dBTP" : "UNDER CEILING", palette::midGreen};
}

Reading truePeakMaxRow(float truePeakDb, bool samplePeakMode, float ceilingDb)
{
    if (!delivery::isPeakReading(truePeakDb))
        return {"-", palette::midGreen};
    return {mirel::paneltext::fixed(truePeakDb, 2) + " dBTP",
            isOverReference(truePeakDb, samplePeakMode, ceilingDb) ? overRed : palette::midGreen};
}

Reading codecMargin(float truePeakDb)
{
    const auto excess = delivery::codecExcess(truePeakDb);
    // An empty result means there is no peak reading; the dereferences below rely on this exit.
    if (!excess)
        return {"-", palette::textLabel};
    if (*excess <= 0.0f)
        return {"OK", palette::midGreen};
    // A peak of -0.4 dBTP lies 0.6 dB above the -1 dBTP codec ceiling and reads "LOW +0.6 dB".
    return {"LOW +" + mirel::paneltext::fixed(*excess, 1) + " dB", amber};
}

juce::String streaming(float integratedLufs)
{
    const auto gain14 = delivery::streamingGain(integratedLufs, delivery::streamingTargetsLufs[0]);
    const auto gain16 = delivery::streamingGain(integratedLufs, delivery::streamingTargetsLufs[1]);
    if (!gain14 || !gain16)
        return "-";
    // At -15 LUFS the first target would need a 1 dB boost, which is held at 0, and the second a 1
    // dB cut: "0.0 | -1.0".
    return mirel::paneltext::fixed(*gain14, 1) + " | " + mirel::paneltext::fixed(*gain16, 1);
}

Reading monoLoss(float monoLossLu)
{
    // Both limits are strict, so exactly 2.0 is amber and exactly 1.0 green.
    const auto colour = monoLossLu > 2.0f ? overRed : (monoLossLu > 1.0f ? amber : palette::midGreen);
    if (monoLossLu <= -50.0f)
        return {"-", colour};
    return {mirel::paneltext::fixed(monoLossLu, 1) + " LU", colour};
}

juce::String densityLift(float densityDb)
{
    // The plus is added here because fixed() writes only a minus. The limit matches its rounding:
    // -1.26 reads "+1.3 dB", -0.03 reads "0.0 dB".
    return (densityDb <= -0.05f ? "+" : "") + mirel::paneltext::fixed(-densityDb, 1) + " dB";
}

juce::String shortTermMax(float lufs)
{
    return delivery::isLoudnessReading(lufs) ? mirel::paneltext::fixed(lufs, 1) + " LUFS" : juce::String("-");
}

juce::String plr(float plrDb)
{
    return plrDb > -50.0f ? mirel::paneltext::fixed(plrDb, 1) + " dB" : juce::String("-");
}

Reading overs(int count)
{
    return {juce::String(count), count > 0 ? overRed : palette::midGreen};
}

float graphRangeDb(float deepestEntryDb)
{
    return deepestEntryDb < -5.5f ? 12.0f : 6.0f;
}

Reading bandVerdict(bool valid, float positionDb, float crestDb, const mirel::trizone::BandTarget& target)
{
    using mirel::trizone::Verdict;
    const auto verdict = mirel::trizone::rate(valid, positionDb, crestDb, target);
    const auto colour = [verdict]
    {
        switch (verdict)
        {
        case Verdict::tooQuiet:
            return palette::lowBlue;
        case Verdict::tooLoud:
            return palette::highRed;
        case Verdict::crushed:
            return amber;
        case Verdict::perfect:
            return palette::midGreen;
        case Verdict::idle:
            break;
        }
        // Idle breaks out of the switch to this muted colour.
        return withAlphaByte(palette::textLabel, 0x33);
    }();
    return {mirel::trizone::verdictText(verdict), colour};
}

juce::Colour crestColour(float crestDb, const mirel::trizone::BandTarget& target)
{
    return withAlphaByte(crestDb >= target.minCrestDb ? palette::midGreen : amber, 0xb2);
}
} // namespace mirel::readingrules
