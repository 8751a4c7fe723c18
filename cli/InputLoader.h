#pragma once

#include "cli/Programme.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>

/** Reads every frame of an input into memory, after checking that it is something the
    chain can master (a usable rate, one or two channels, some frames). */
class InputLoader
{
public:
    /** Opens an input file: it must exist, be readable, be in one of the formats registered with
        `formats` and hold every frame its header promises. Returns the one-line reason of a
        failure (naming the file), or an empty string with `reader` set. */
    static juce::String open(const juce::File& file, juce::AudioFormatManager& formats,
                             std::unique_ptr<juce::AudioFormatReader>& reader);

    /** Returns the one-line reason of a failure, or an empty string. */
    static juce::String load(juce::AudioFormatReader& reader, Programme& programme,
                             const std::atomic<bool>* cancelRequested = nullptr);

    /** Frames read per call to the reader. */
    static constexpr int chunkFrames = 1 << 16;
};
