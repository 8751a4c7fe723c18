#include "plugin/ParameterLayout.h"

namespace
{
std::unique_ptr<juce::AudioParameterFloat> makeFloat(const char* id, const char* name, float start, float end,
                                                     float step, float defaultValue, bool automatable = true)
{
    return std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID{id, 0}, name, juce::NormalisableRange<float>(start, end, step, 1.0f), defaultValue,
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
