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

std::unique_ptr<juce::AudioParameterFloat> makeFloat(const char* id, const char* name, float start, float end,
                                                     float step, float defaultValue, bool automatable = true)
{
    return std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID{id, 0}, name, steppedRange(start, end, step), defaultValue,
        juce::AudioParameterFloatAttributes().withAutomatable(automatable));
}

std::unique_ptr<juce::AudioParameterChoice> makeChoice(const char* id, const char* name,
                                                       juce::StringArray choices)
{
    return std::make_unique<juce::AudioParameterChoice>(juce::ParameterID{id, 0}, name, choices, 0);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    namespace p = mirel::params;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add(makeFloat(p::loudness, "Loud", -6.0f, 24.0f, 0.1f, 0.0f),
               makeFloat(p::postClipGain, "Legacy Limiter Drive", -3.0f, 9.0f, 0.1f, 0.0f, false),
               makeFloat(p::softCore, "Legacy Core Lift", 0.0f, 100.0f, 0.1f, 0.0f, false),
               makeFloat(p::ceiling, "Ceiling", -2.0f, 0.0f, 0.01f, -0.3f),
               makeFloat(p::smile, "Warmth", 0.0f, 100.0f, 0.1f, 0.0f),
               makeFloat(p::space, "Wide", 0.0f, 100.0f, 0.1f, 30.0f),
               makeFloat(p::compression, "Dense", 0.0f, 100.0f, 0.1f, 50.0f),
               makeFloat(p::punch, "Glue", 0.0f, 100.0f, 0.1f, 50.0f),
               makeChoice(p::ceilingMode, "Ceiling Mode", {"True Peak", "Sample Peak"}),
               makeChoice(p::outputMode, "Output", {"Client", "Pre-master"}),
               makeFloat(p::focus, "Focus", 0.0f, 100.0f, 0.1f, 50.0f),
               makeFloat(p::clarity, "Clarity", 0.0f, 100.0f, 0.1f, 50.0f));
    return layout;
}
