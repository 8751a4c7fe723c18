#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The command line of mirel-render, parsed but not yet checked against the
    processor's parameters (that needs a processor; see ParameterAssignments). */
class RenderOptions
{
public:
    enum class Format
    {
        wav24,
        wav32f,
        flac24
    };

    struct Setting
    {
        juce::String id;
        juce::String value;
    };

    /** Result of parsing: the options, or the one-line reason they were refused. */
    struct Parsed;

    static Parsed parse(const juce::StringArray& args);

    static juce::String usage();
    static juce::String formatName(Format format);
    static juce::String fileExtensionFor(Format format);

    bool demo = false;
    bool help = false;
    juce::String inputPath;
    juce::String outputPath;
    std::vector<Setting> settings;
    int blockSize = 512;
    Format format = Format::wav24;
    bool formatGiven = false;
    bool json = false;
    bool quiet = false;
    bool match = false;
    juce::String plotPath;

    static constexpr int maxBlockSize = 1 << 16;
};

struct RenderOptions::Parsed
{
    RenderOptions options;
    juce::String error; ///< empty when the command line is usable

    bool ok() const noexcept { return error.isEmpty(); }
};
