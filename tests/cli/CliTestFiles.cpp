/*
 * Makes test audio, moves it to and from disk, and runs the renderer either as a child process or
 * inside the test process. Generated buffers go into a scratch folder through writeAudio, a render
 * turns them into an output file, and readAudio loads that file together with its format data for
 * checking. Failures come back as values, not as test failures: false from writeAudio, a sample
 * rate of 0 from readAudio, an exit code of -1 from runBinary when the program cannot start.
 */
#include "CliTestFiles.h"

#include "cli/RenderCommand.h"
#include "support/Ebur128Reference.h"
#include "support/TestSignals.h"

#include <cmath>
#include <sstream>
#include <vector>
#include <unistd.h>

namespace clitest
{
ScratchFolder::ScratchFolder()
{
    // Tests run in parallel processes: the process id keeps their folders apart.
    folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                 .getNonexistentChildFile("mirel-cli-test-" + juce::String((int)getpid()), "", false);
    // Creating the folder at once also claims its name: a second ScratchFolder in the same process
    // finds it taken and gets a number added to its own.
    folder.createDirectory();
}

ScratchFolder::~ScratchFolder()
{
    folder.deleteRecursively();
}

juce::StringArray ScratchFolder::listing() const
{
    juce::StringArray names;
    for (const auto& f :
         folder.findChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false,
                               "*", juce::File::FollowSymlinks::no))
        names.add(f.getFileName());
    // Hidden files count too: a leftover temporary file would be one.
    for (const auto& f : folder.findChildFiles(juce::File::findFilesAndDirectories, false, ".*",
                                               juce::File::FollowSymlinks::no))
        names.addIfNotAlreadyThere(f.getFileName());
    // Case-sensitive order, so a test can compare the list with a fixed one.
    names.sort(false);
    return names;
}

bool writeAudio(const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
                FileKind kind)
{
    std::unique_ptr<juce::AudioFormat> format;
    int bits = 24;
    switch (kind)
    {
    case FileKind::wav16:
        format = std::make_unique<juce::WavAudioFormat>();
        bits = 16;
        break;
    case FileKind::wav24:
        format = std::make_unique<juce::WavAudioFormat>();
        break;
    case FileKind::wav32f:
        format = std::make_unique<juce::WavAudioFormat>();
        // JUCE's WAV writer stores 32-bit samples as floating point, so the depth alone selects
        // the float format.
        bits = 32;
        break;
    case FileKind::aiff24:
        format = std::make_unique<juce::AiffAudioFormat>();
        break;
    case FileKind::flac24:
        format = std::make_unique<juce::FlacAudioFormat>();
        break;
    case FileKind::oggVorbis:
        format = std::make_unique<juce::OggVorbisAudioFormat>();
        bits = 16;
        break;
    }
    // FileOutputStream appends to an existing file, so without this a second write to the same
    // name would land after the old data.
    file.deleteFile();
    auto* stream = new juce::FileOutputStream(file);
    if (!stream->openedOk())
    {
        delete stream;
        return false;
    }
    // The writer takes over the stream only when it is created; on failure the stream is still
    // ours to delete.
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format->createWriterFor(stream, sampleRate, (unsigned int)buffer.getNumChannels(), bits, {}, 0));
    if (writer == nullptr)
    {
        delete stream;
        return false;
    }
    // The writer is destroyed on return, which completes and closes the file, so the caller can
    // read it straight away.
    return writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
}

Audio readAudio(const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    Audio audio;
    if (reader == nullptr)
        return audio;
    audio.buffer.setSize((int)reader->numChannels, (int)reader->lengthInSamples);
    reader->read(&audio.buffer, 0, (int)reader->lengthInSamples, 0, true, true);
    audio.sampleRate = reader->sampleRate;
    audio.bitsPerSample = (int)reader->bitsPerSample;
    audio.floatingPoint = reader->usesFloatingPointData;
    audio.formatName = reader->getFormatName();
    return audio;
}

juce::AudioBuffer<float> click(int channels, int length, int index, float height)
{
    juce::AudioBuffer<float> buffer(channels, length);
    buffer.clear();
    for (int ch = 0; ch < channels; ++ch)
        buffer.setSample(ch, index, height);
    return buffer;
}

juce::AudioBuffer<float> programme(int channels, double sampleRate, double seconds)
{
    const int n = (int)(seconds * sampleRate);
    const auto noise = testsignals::pinkNoise(n, 0.05, 7u);
    const auto bass = testsignals::sine(55.0, sampleRate, n, 0.25);
    const auto tone = testsignals::sine(440.0, sampleRate, n, 0.08);
    juce::AudioBuffer<float> buffer(channels, n);
    for (int i = 0; i < n; ++i)
    {
        // Beats fall every 0.5 s and decay with a time constant of 50 ms: the noise gain is 3.4 on
        // the beat, about 1.5 after 50 ms, and near 0.4 before the next one.
        const double beat = std::fmod(i / sampleRate, 0.5);
        const double hit = std::exp(-beat / 0.05);
        const float v = (float)(noise[(size_t)i] * (0.4 + 3.0 * hit) + bass[(size_t)i] + tone[(size_t)i]);
        for (int ch = 0; ch < channels; ++ch)
            buffer.setSample(ch, i, ch == 1 ? 0.9f * v : v);
    }
    return buffer;
}

RunResult runBinary(const juce::StringArray& args)
{
    juce::StringArray command;
    command.add(MIREL_RENDER_PATH);
    command.addArray(args);
    juce::ChildProcess process;
    RunResult result;
    if (!process.start(command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;
    // Reads until the output ends before waiting: a child that filled the pipe with nobody reading
    // would block and never finish.
    result.output = process.readAllProcessOutput();
    process.waitForProcessToFinish(120000);
    result.exitCode = (int)process.getExitCode();
    return result;
}

int peakIndex(const float* samples, int length)
{
    int best = 0;
    // The strict comparison keeps the first of several equal peaks; a length of 0 or 1 gives index
    // 0.
    for (int i = 1; i < length; ++i)
        if (std::abs(samples[i]) > std::abs(samples[best]))
            best = i;
    return best;
}
InProcessRun runInProcess(const juce::StringArray& args)
{
    std::ostringstream out, err;
    InProcessRun r;
    r.exitCode = RenderCommand::run(args, {out, err, false});
    r.out = out.str();
    r.err = err.str();
    // Text that is not JSON leaves this void, so looking up a key then gives a void value too.
    r.json = juce::JSON::parse(juce::String(r.out));
    return r;
}

double ebur128Integrated(const Audio& audio)
{
    // Channels 0 and 1 are both read, so the audio needs at least two channels.
    Ebur128Reference reference(audio.sampleRate, EBUR128_MODE_I);
    reference.add(audio.buffer.getReadPointer(0), audio.buffer.getReadPointer(1),
                  audio.buffer.getNumSamples());
    return reference.integrated();
}
} // namespace clitest
