#pragma once

#include "metering/TriZone.h"

#include <juce_graphics/juce_graphics.h>

/** The verdicts and colour rules behind the panels' readings: which text a value
    turns into and in which colour it is shown. Pure functions, shared by the output
    monitor, the monitoring page and the input-health pillars. */
namespace mirel::readingrules
{
/** A text with the colour it is drawn in. */
struct Reading
{
    juce::String text;
    juce::Colour colour;
};

/** Red of overs, amber of warnings. */
inline const juce::Colour overRed{0xffff5566u};
inline const juce::Colour amber{0xffffaa33u};

/** Margin a true peak may exceed its reference by and still count as under it. */
inline constexpr float peakTolerance = 0.05f;

/** The level a true peak is judged against: 0 dBTP in SAMPLE PEAK mode, else the ceiling. */
float truePeakReference(bool samplePeakMode, float ceilingDb);

/** True when the true-peak maximum lies more than the tolerance above the reference. */
bool isOverReference(float truePeakDb, bool samplePeakMode, float ceilingDb);

/** Lamp of the LIMITER card: "ACTIVE" while it reduces more than 0.05 dB, else "IDLE". */
Reading limiterStatus(float limiterDb);

/** Lamp of the TRUE PEAK card: "NO SIGNAL", "OVER ..." or "UNDER ..." (CEILING or 0 dBTP). */
Reading truePeakStatus(float truePeakDb, bool samplePeakMode, float ceilingDb);

/** "TRUE PEAK MAX" row: the maximum with 2 decimals and " dBTP", red when over the reference. */
Reading truePeakMaxRow(float truePeakDb, bool samplePeakMode, float ceilingDb);

/** "CODEC MARGIN" row: "-", "OK" at or below -1 dBTP, else "LOW +x dB" in amber. */
Reading codecMargin(float truePeakDb);

/** "STREAMING -14 | -16" row: the gain the platforms apply, "-" without integrated loudness. */
juce::String streaming(float integratedLufs);

/** "MONO LOSS" row: the loss in LU, red above 2, amber above 1, green otherwise. */
Reading monoLoss(float monoLossLu);

/** "DENSITY LIFT" row: the lift (the hub carries it negated) with "+" from 0.05 dB on. */
juce::String densityLift(float densityDb);

/** "SHORT-TERM MAX" row value: "x LUFS", or "-" at or below -69. */
juce::String shortTermMax(float lufs);

/** "PLR" row value: "x dB", or "-" at or below -50. */
juce::String plr(float plrDb);

/** "OVERS > 0 dBTP" row: the count, red when any. */
Reading overs(int count);

/** Range of the gain-reduction graph: 12 dB once any entry lies below -5.5 dB, else 6 dB. */
float graphRangeDb(float deepestEntryDb);

/** Verdict of one input-health band: "IDLE", "TOO QUIET", "TOO LOUD", "CRUSHED" or
    "PERFECT", first match in that order, with its colour. */
Reading bandVerdict(bool valid, float positionDb, float crestDb, const mirel::trizone::BandTarget& target);

/** Colour of a band's crest-factor text: green from the minimum on, amber below it. */
juce::Colour crestColour(float crestDb, const mirel::trizone::BandTarget& target);
} // namespace mirel::readingrules
