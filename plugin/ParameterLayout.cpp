#include "plugin/ParameterLayout.h"

#include <algorithm>
#include <cmath>

namespace
{
/** A linear range of whole steps. Values are computed in double and land on the float
    nearest each decimal step: the framework's float arithmetic, contracted into fused
    multiply-adds as arm64 compilers do, would leave "0 dB" at 9e-8 and the like. */
juce::NormalisableRange<float> steppedRange(float start, float end, float step)
{
    const double stepsPerUnit = std::round(1.0 / (double)step);
    juce::NormalisableRange<float> range(
        start, end,
        [](float s, float e, float proportion)
        { return (float)((double)s + ((double)e - (double)s) * (double)proportion); },
        [](float s, float e, float value)
        { return (float)(((double)value - (double)s) / ((double)e - (double)s)); },
        [stepsPerUnit](float s, float e, float value)
        {
            const double first = std::round((double)s * stepsPerUnit);
            const double steps = std::round(((double)value - (double)s) * stepsPerUnit);
            return (float)std::clamp((first + steps) / stepsPerUnit, (double)s, (double)e);
        });
    range.interval = step; // what hosts are told about the steps
    return range;
}

} // namespace

const mirel::params::Spec& mirel::params::specOf(const juce::String& id)
{
    for (const auto& spec : table)
        if (id == spec.id)
            return spec;
    jassertfalse; // not one of the twelve
    return table[0];
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& spec : mirel::params::table)
    {
        if (spec.isChoice())
        {
            juce::StringArray choices;
            for (const char* choice : spec.choices)
                choices.add(choice);
            layout.add(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID{spec.id, 0}, spec.name,
                                                                    choices, (int)spec.defaultValue));
        }
        else
        {
            layout.add(std::make_unique<juce::AudioParameterFloat>(
                juce::ParameterID{spec.id, 0}, spec.name, steppedRange(spec.start, spec.end, spec.step),
                spec.defaultValue, juce::AudioParameterFloatAttributes().withAutomatable(spec.automatable)));
        }
    }
    return layout;
}
