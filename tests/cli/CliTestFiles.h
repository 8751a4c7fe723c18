#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <utility>

/** Files and processes for the mirel-render tests: a scratch folder that removes
    itself, audio writers and readers, and a way to run the built binary. */
namespace clitest
{
/** A fresh folder under the system's temporary folder, deleted with everything in it. */
class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();
    juce::File file(const juce::String& name) const { return folder.getChildFile(name); }
    /** Names of everything in the folder, hidden files included, sorted. */
    juce::StringArray listing() const;
    const juce::File& path() const noexcept { return folder; }

private:
    juce::File folder;
};

enum class FileKind
{
    wav16,
    wav24,
    wav32f,
    aiff24,
    flac24,
    oggVorbis
};

bool writeAudio(const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
                FileKind kind = FileKind::wav24);

struct Audio
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    bool floatingPoint = false;
    juce::String formatName;
};

/** Reads a whole file; sampleRate stays 0 when it cannot be read. */
Audio readAudio(const juce::File& file);

/** A click of the given height at one index, silence elsewhere. */
juce::AudioBuffer<float> click(int channels, int length, int index, float height);

/** A few seconds of music-like test programme: noise bursts over a bass tone and a chord. */
juce::AudioBuffer<float> programme(int channels, double sampleRate, double seconds);

struct RunResult
{
    int exitCode = -1;
    juce::String output; ///< stdout and stderr together
};

/** Runs the built mirel-render with the arguments (no shell involved). */
RunResult runBinary(const juce::StringArray& args);

/** Index of the sample with the largest magnitude. */
int peakIndex(const float* samples, int length);

/** What the command did when run in this process (RenderCommand::run), its JSON parsed. */
struct InProcessRun
{
    int exitCode = -1;
    std::string out, err;
    juce::var json;
};
InProcessRun runInProcess(const juce::StringArray& args);

/** Integrated loudness of a file's two channels by libebur128, the independent reference. */
double ebur128Integrated(const Audio& audio);
} // namespace clitest
