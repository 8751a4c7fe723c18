/*
 * Brings an audio file into memory in two steps: open turns a path into a reader, and load copies
 * that reader's samples into a Programme. Both report failure as text and success as an empty
 * string, so a caller must test the result before using what was filled in.
 */
#include "cli/InputLoader.h"

#include "cli/InputIntegrity.h"

#include <algorithm>
#include <limits>

juce::String InputLoader::open(const juce::File& file, juce::AudioFormatManager& formats,
                               std::unique_ptr<juce::AudioFormatReader>& reader)
{
    // Cleared first, so a caller that reuses its pointer gets null after a failure, not the
    // previous file's reader.
    reader.reset();
    if (!file.existsAsFile())
        return "cannot read " + file.getFullPathName() + ": no such file";
    if (!file.hasReadAccess())
        return "cannot read " + file.getFullPathName() + ": permission denied";
    std::unique_ptr<juce::AudioFormatReader> opened(formats.createReaderFor(file));
    if (opened == nullptr)
        return "cannot read " + file.getFullPathName() + ": not a readable audio file (" +
               formats.getWildcardForAllFormats() + ")";
    // A file cut short would be rendered whole, padded with silence: refuse it instead.
    if (const auto truncation = mirel::inputintegrity::findTruncation(file, *opened, formats);
        truncation.isNotEmpty())
        return truncation;
    reader = std::move(opened);
    return {};
}

juce::String InputLoader::load(juce::AudioFormatReader& reader, Programme& programme,
                               const std::atomic<bool>* cancelRequested)
{
    const double fs = reader.sampleRate;
    const int channels = (int)reader.numChannels;
    const juce::int64 total = reader.lengthInSamples;

    // Negating the range also refuses a NaN rate, which fails any comparison.
    if (!(fs >= 1.0 && fs <= 1.0e6))
        return "input has no usable sample rate (" + juce::String(fs) + " Hz)";
    if (channels < 1)
        return "input has no audio channels";
    if (channels > 2)
        return "input has " + juce::String(channels) +
               " channels; only mono and stereo files can be mastered";
    if (total <= 0)
        return "input holds no audio frames";
    // The audio buffer takes its length as an int.
    if (total > (juce::int64)std::numeric_limits<int>::max())
        return "input is too long (" + juce::String(total) + " frames) to master in one piece";

    programme.sampleRate = fs;
    // The samples are not cleared here, so after an interruption or a read error the programme
    // holds unfinished audio.
    programme.audio.setSize(channels, (int)total, false, false, false);
    for (juce::int64 start = 0; start < total; start += chunkFrames)
    {
        if (cancelRequested != nullptr && cancelRequested->load())
            return "interrupted";
        // The last chunk takes what is left: 150000 frames are read as 65536, 65536 and 18928.
        const int n = (int)std::min<juce::int64>(chunkFrames, total - start);
        float* destinations[2] = {programme.audio.getWritePointer(0) + start,
                                  channels > 1 ? programme.audio.getWritePointer(1) + start : nullptr};
        if (!reader.read(destinations, channels, start, n))
            return "cannot read input at frame " + juce::String(start);
    }
    return {};
}
