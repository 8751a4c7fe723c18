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
        flac24,
        wav16,
        flac16
    };

    /** Dither before quantising to the format's bits; automatic is TPDF for 16-bit
        formats and none for 24-bit ones. */
    enum class DitherChoice
    {
        automatic,
        none,
        tpdf,
        shaped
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
    static juce::String ditherName(DitherChoice dither);
    /** Bits of an integer format; 0 for float. */
    static int bitsOf(Format format) noexcept;
    /** The dither in effect: the choice, or for automatic the format's default. */
    DitherChoice effectiveDither() const noexcept;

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
    DitherChoice dither = DitherChoice::automatic;
    /** Rate the input is converted to before the chain; 0 keeps the input's rate. */
    int sampleRate = 0;
    /** Integrated loudness the master is driven to, when targetGiven. */
    bool targetGiven = false;
    double targetLufs = 0.0;
    /** Settings loaded before --set applies: the plug-in's saved state, its XML or a .vstpreset. */
    juce::String presetPath;
    /** Where the settings used are saved after the render (.vstpreset or .xml). */
    juce::String savePresetPath;

    // A batch (--out-dir): every input is mastered into the folder, several at a time.
    juce::StringArray inputPaths; ///< the inputs of a batch, in the order given
    juce::String outDir;          ///< the batch's folder; empty for the single-file form
    /** Files rendered at once; 0 chooses one per processor core. */
    int jobs = 0;
    /** --album: one drive for every input, found for the album's loudness (with --target-lufs). */
    bool album = false;

    bool isBatch() const noexcept { return outDir.isNotEmpty(); }

    static constexpr int maxBlockSize = 1 << 16;
    // The rates the framework's WAV and FLAC writers accept.
    static constexpr int minSampleRate = 8000;
    static constexpr int maxSampleRate = 384000;
    static constexpr double minTargetLufs = -60.0;
    static constexpr double maxTargetLufs = 0.0;
    static constexpr int maxJobs = 256;
};

struct RenderOptions::Parsed
{
    RenderOptions options;
    juce::String error; ///< empty when the command line is usable

    bool ok() const noexcept { return error.isEmpty(); }
};
