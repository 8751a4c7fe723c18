#include "cli/ChainSettings.h"

#include "cli/FilePaths.h"
#include "cli/HostParameters.h"
#include "cli/PresetFile.h"
#include "plugin/ParameterLayout.h"

ChainSettings::ChainSettings(const RenderOptions& renderOptions, juce::String& error) : options(renderOptions)
{
    if (options.presetPath.isEmpty())
        return;
    const MirelAudioProcessor probe; // for the root tag of its saved state
    auto preset =
        PresetFile::load(FilePaths::resolve(options.presetPath), probe.parameters.state.getType().toString());
    if (!preset.ok())
        error = preset.error;
    else
        presetState = std::move(preset.state);
}

juce::String ChainSettings::applyTo(MirelAudioProcessor& processor) const
{
    if (!presetState.isEmpty())
    {
        processor.setStateInformation(presetState.getData(), (int)presetState.getSize());
        // The restored MATCH switch, as the state stores it (the processor takes it at its next preparation).
        if (options.targetGiven && (bool)processor.parameters.state.getProperty("matchActive", false))
            return "--target-lufs cannot be used with the preset's MATCH on (MATCH trims the "
                   "output back to the input's loudness); save the preset with MATCH off";
    }
    if (const auto bad = HostParameters::apply(processor, options.settings); bad.isNotEmpty())
        return bad;
    // Pre-master leaves the LOUD section undriven: no drive would move the loudness.
    if (options.targetGiven &&
        processor.parameters.getRawParameterValue(mirel::params::outputMode)->load() >= 0.5f)
        return "--target-lufs needs outputMode Client (Pre-master does not drive LOUD)";
    return {};
}
