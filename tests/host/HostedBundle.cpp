/*
 * Drives JUCE's plug-in formats as a host would: pick the format by name, scan, check the
 * identifier, read the description, instantiate. A step that fails leaves its reason in error and
 * yields null, so callers test the pointer first. The parameter filter keeps the instance's order,
 * which lets tests pair its result with a table by index.
 */
#include "HostedBundle.h"

std::unique_ptr<juce::AudioPluginInstance> loadBundle(const Bundle& bundle, juce::String& error)
{
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();

    for (auto* format : formats.getFormats())
    {
        if (format->getName() != bundle.format)
            continue;

        juce::StringArray identifiers;
        if (format->getName() == "LV2")
            // LV2 plug-ins are found by their URI once their folder has been searched.
            identifiers = format->searchPathsForPlugins(
                juce::FileSearchPath(juce::File(bundle.path).getParentDirectory().getFullPathName()), true);
        else
            identifiers.add(bundle.path);

        // Outside LV2 the list holds just the path, so this passes when identifier equals path.
        if (!identifiers.contains(bundle.identifier))
        {
            error = "the scan did not find " + juce::String(bundle.identifier);
            return nullptr;
        }
        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile(found, bundle.identifier);
        if (found.isEmpty())
        {
            error = "no plug-in found in " + juce::String(bundle.path);
            return nullptr;
        }
        return formats.createPluginInstance(*found[0], 48000.0, 512, error);
    }
    error = "format not available: " + juce::String(bundle.format);
    return nullptr;
}

juce::Array<juce::AudioProcessorParameter*> ownParameters(juce::AudioPluginInstance& instance)
{
    juce::Array<juce::AudioProcessorParameter*> result;
    // Without a bypass parameter the comparison is against null and nothing is dropped.
    for (auto* p : instance.getParameters())
        if (p != instance.getBypassParameter())
            result.add(p);
    return result;
}
