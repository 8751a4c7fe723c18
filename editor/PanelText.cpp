#include "editor/PanelText.h"

#include <cmath>

namespace mirel::paneltext
{
namespace
{
/** Drops the minus of a text that reads as zero ("-0.0", "-0.00"). */
juce::String withoutNegativeZero(const juce::String& text)
{
    if (text.startsWithChar('-') && text.substring(1).containsOnly("0."))
        return text.substring(1);
    return text;
}
} // namespace

juce::String fixed(float value, int decimals)
{
    const double threshold = 0.5 * std::pow(10.0, -decimals);
    const double shown = std::abs(static_cast<double>(value)) < threshold ? 0.0 : static_cast<double>(value);
    // A float just at the threshold can still round to zero; never show its sign.
    return withoutNegativeZero(juce::String(shown, decimals));
}

juce::String signedDb(float value, int decimals)
{
    // A value that rounds to zero (a parameter snapped to -1e-7, say) reads "+0.0".
    const auto number = withoutNegativeZero(juce::String(static_cast<double>(value), decimals));
    return (number.startsWithChar('-') ? juce::String() : juce::String("+")) + number + " dB";
}

juce::String percent(float value)
{
    return juce::String(juce::roundToInt(value)) + "%";
}

juce::String formatDb(float value)
{
    return juce::String(static_cast<double>(value), 1).replace("-0.0", "0.0");
}

juce::String loudness(float lufs)
{
    return lufs <= -69.0f ? juce::String("-Inf") : juce::String(static_cast<double>(lufs), 1);
}

juce::String statusLine(const Status& s)
{
    if (s.deltaListen)
        return "DELTA: listening to what LOUD removes";
    if (s.matchState == LoudnessMatch::State::waiting)
        return "Waiting for audio...";

    const auto levels = "IN " + loudness(s.inputLufs) + "  /  OUT " + loudness(s.outputLufs) + " LUFS";
    if (s.matchActive)
        return "MATCH " + signedDb(s.matchTrimDb, 1) + " | " + levels;
    return levels;
}
} // namespace mirel::paneltext
