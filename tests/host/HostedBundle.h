#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <ostream>

/** A built plug-in bundle as a host finds it. */
struct Bundle
{
    const char* format; // the format's name in JUCE's plug-in descriptions
    const char* path;
    const char* identifier; // what the format's scan must report: the bundle path or the LV2 URI
};

inline void PrintTo(const Bundle& b, std::ostream* os)
{
    *os << b.format;
}

/** Finds the plug-in in the bundle through the format's own scan and creates an instance
    at 48 kHz with 512-sample blocks; on failure returns nothing and says why in error. */
std::unique_ptr<juce::AudioPluginInstance> loadBundle(const Bundle& bundle, juce::String& error);

/** The plug-in's own parameters: everything but the host format's bypass. */
juce::Array<juce::AudioProcessorParameter*> ownParameters(juce::AudioPluginInstance& instance);
