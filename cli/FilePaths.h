#pragma once

#include <juce_core/juce_core.h>

/** The command's checks on the paths it is given. */
namespace FilePaths
{
/** A path from the command line, relative to the current folder. */
juce::File resolve(const juce::String& path);

/** The same file, also through another path or a link (both must exist for that). */
bool sameFile(const juce::File& a, const juce::File& b);

/** A device, pipe or socket: a result renamed onto it would replace it. */
bool isSpecialFile(const juce::File& file);
} // namespace FilePaths
