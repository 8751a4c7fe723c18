#pragma once

#include "cli/RenderOptions.h"
#include "plugin/MirelAudioProcessor.h"

#include <juce_core/juce_core.h>

/** The settings a render starts from: a preset the plug-in saved (--preset), restored through
    the processor's own state code so that old states migrate, then the --set options on top.
    Read once and applied to every processor of a batch. */
class ChainSettings
{
public:
    /** Reads the preset the options name, if any. error receives the one line of a usage error. */
    ChainSettings(const RenderOptions& options, juce::String& error);

    /** Sets a fresh processor's parameters; returns the one-line reason they cannot be used
        (a usage error) or an empty string. */
    juce::String applyTo(MirelAudioProcessor& processor) const;

private:
    const RenderOptions& options;
    juce::MemoryBlock presetState;
};
