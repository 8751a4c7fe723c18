#pragma once

#include "cli/RenderOptions.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

/** Sets and reads a processor's parameters by ID, in real units, through the same
    host-parameter interface a DAW uses (normalised values, host notification). */
class HostParameters
{
public:
    struct Value
    {
        juce::String id;
        float value = 0.0f;      ///< real units; for a choice, its index
        juce::String choiceText; ///< the choice's text, empty for a number
    };

    /** Checks every setting first, then applies them in order. Returns the one-line
        reason of the first bad setting (and changes nothing), or an empty string. */
    static juce::String apply(juce::AudioProcessor& processor,
                              const std::vector<RenderOptions::Setting>& settings);

    /** Every parameter's current value, in host order. */
    static std::vector<Value> current(juce::AudioProcessor& processor);

    /** Parses a plain decimal number; rejects empty text, trailing characters and non-finite values. */
    static bool parseNumber(const juce::String& text, double& result);

private:
    static juce::RangedAudioParameter* find(juce::AudioProcessor& processor, const juce::String& id);
};
