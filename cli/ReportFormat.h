#pragma once

#include "metering/DeliveryFigures.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <optional>

/** How the command prints its figures, in the text report, the batch summary and their JSON. */
namespace mirel::reportformat
{
/** A number with a fixed count of decimals; never a negative zero. */
inline juce::String number(double v, int decimals)
{
    if (std::abs(v) < 0.5 * std::pow(10.0, -decimals))
        v = 0.0;
    return juce::String(v, decimals);
}

inline juce::String jsonString(const juce::String& s)
{
    return juce::JSON::toString(juce::var(s));
}

inline juce::String jsonNumber(double v)
{
    return number(v, 3);
}

/** A number, or null for no reading. */
inline juce::String jsonOptional(const std::optional<float>& v)
{
    return v ? jsonNumber(*v) : juce::String("null");
}

/** "-14.0 LUFS", or "-" below the meter's floor. */
inline juce::String lufsText(float v)
{
    return mirel::delivery::isLoudnessReading(v) ? number(v, 1) + " LUFS" : juce::String("-");
}

inline juce::String optionalText(const std::optional<float>& v, int decimals, const char* unit)
{
    return v ? number(*v, decimals) + unit : juce::String("-");
}
} // namespace mirel::reportformat
