/*
 * Turns textual settings into parameter changes in two passes: the first finds each parameter by
 * ID and validates its text, the second sends the values to the processor as normalised changes.
 * Nothing is written until the whole list has passed, which is what lets an error return leave the
 * processor as it was. The reading side walks the same parameter list, converts back to real
 * units, and also supplies the known IDs for the error message.
 */
#include "cli/HostParameters.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

// The number must fill the whole trimmed text, so "3 dB" fails; result is written only on success.
bool HostParameters::parseNumber(const juce::String& text, double& result)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return false;
    const std::string s = trimmed.toStdString();
    char* end = nullptr;
    // strtod sets errno on overflow but does not clear it, so a stale ERANGE would reject a good
    // number.
    errno = 0;
    const double v = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size() || errno == ERANGE || !std::isfinite(v))
        return false;
    // strtod also reads hexadecimal and "inf"/"nan"; only plain decimals are numbers here.
    if (trimmed.containsAnyOf("xXpP") || trimmed.containsIgnoreCase("n"))
        return false;
    result = v;
    return true;
}

juce::RangedAudioParameter* HostParameters::find(juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p))
            if (ranged->getParameterID() == id)
                return ranged;
    return nullptr;
}

juce::String HostParameters::apply(juce::AudioProcessor& processor,
                                   const std::vector<RenderOptions::Setting>& settings)
{
    struct Resolved
    {
        juce::RangedAudioParameter* parameter;
        float value;
    };
    std::vector<Resolved> resolved;

    for (const auto& s : settings)
    {
        auto* parameter = find(processor, s.id);
        if (parameter == nullptr)
        {
            juce::StringArray ids;
            for (const auto& v : current(processor))
                ids.add(v.id);
            return "unknown parameter '" + s.id + "' (known: " + ids.joinIntoString(", ") + ")";
        }

        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(parameter))
        {
            // Names are tried before indices and without regard to case, so a choice whose name is
            // itself a number is matched by that name.
            int index = choice->choices.indexOf(s.value, true);
            double number = 0.0;
            if (index < 0 && parseNumber(s.value, number))
            {
                const auto indices = " (index 0 to " + juce::String(choice->choices.size() - 1) + ")";
                // The range is checked before the cast to int. With 3 choices, 2 passes, 3 is out
                // of range, and 1.5 gets through to be refused as not whole.
                if (number < 0.0 || number >= (double)choice->choices.size())
                    return "value " + s.value + " out of range for " + s.id + indices;
                if (number != std::floor(number))
                    return "value " + s.value + " for " + s.id + " is not a whole index" + indices;
                index = (int)number;
            }
            if (index < 0)
                return "bad value '" + s.value + "' for " + s.id + " (use " +
                       choice->choices.joinIntoString(", ") + " or their index)";
            resolved.push_back({parameter, (float)index});
            continue;
        }

        double number = 0.0;
        if (!parseNumber(s.value, number))
            return "value '" + s.value + "' for " + s.id + " is not a number";
        const auto& range = parameter->getNormalisableRange();
        // Both ends of the range are accepted, compared in real units before the value is narrowed
        // to float.
        if (number < range.start || number > range.end)
            return "value " + s.value + " out of range for " + s.id + " (" + juce::String(range.start) +
                   " to " + juce::String(range.end) + ")";
        resolved.push_back({parameter, (float)number});
    }

    // An ID given twice is set twice, so its last setting wins.
    for (const auto& r : resolved)
    {
        r.parameter->beginChangeGesture();
        r.parameter->setValueNotifyingHost(r.parameter->convertTo0to1(r.value));
        r.parameter->endChangeGesture();
    }
    return {};
}

std::vector<HostParameters::Value> HostParameters::current(juce::AudioProcessor& processor)
{
    std::vector<Value> values;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p))
        {
            Value v;
            v.id = ranged->getParameterID();
            v.value = ranged->convertFrom0to1(ranged->getValue());
            if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(ranged))
                v.choiceText = choice->getCurrentChoiceName();
            values.push_back(v);
        }
    return values;
}
