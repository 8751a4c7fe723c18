#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Whether an input file holds all the audio it announces. A file cut short (an interrupted
    copy or download) still opens: WAV, AIFF and FLAC readers go by the length in the header
    and read silence past the end of the data, an Ogg reader by the last page it finds. */
namespace mirel::inputintegrity
{
/** Empty when the file holds every frame its header promises (or its format cannot say);
    otherwise one line, without the command's prefix, naming what the header promises and
    what the file holds. `formats` is the manager the reader came from. */
juce::String findTruncation(const juce::File& file, const juce::AudioFormatReader& reader,
                            juce::AudioFormatManager& formats);
} // namespace mirel::inputintegrity
