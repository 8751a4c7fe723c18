#pragma once

#include "plugin/LoudnessMatch.h"

#include <juce_core/juce_core.h>

/** Number and status texts of the centre and side panels. Pure functions, so the
    panels' wording can be checked without drawing anything. */
namespace mirel::paneltext
{
/** value with the given number of decimals, shown as 0 when its magnitude is below
    half of the last digit (0.05 for one decimal, 0.005 for two): a reading never
    shows a negative zero. */
juce::String fixed(float value, int decimals);

/** A dB setting as the knobs show it: "+" for values at or above 0, the value with
    exactly the given decimals, then " dB" (2.5, 1 -> "+2.5 dB"; -0.3, 2 -> "-0.30 dB"). */
juce::String signedDb(float value, int decimals);

/** A knob percentage: the nearest integer followed by "%". */
juce::String percent(float value);

/** value with 1 decimal, every "-0.0" in it replaced by "0.0" (input-health positions). */
juce::String formatDb(float value);

/** A loudness with 1 decimal, or "-Inf" at or below -69. */
juce::String loudness(float lufs);

/** What the status line under the buttons reads. */
struct Status
{
    bool deltaListen = false;
    LoudnessMatch::State matchState = LoudnessMatch::State::off;
    bool matchActive = false;
    float matchTrimDb = 0.0f;
    float inputLufs = -70.0f;
    float outputLufs = -70.0f;
};

juce::String statusLine(const Status& status);
} // namespace mirel::paneltext
