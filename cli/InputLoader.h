#pragma once

#include "cli/Programme.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>

/** Reads every frame of an input into memory, after checking that it is something the
    chain can master (a usable rate, one or two channels, some frames). */
class InputLoader
{
public:
    /** Returns the one-line reason of a failure, or an empty string. */
    static juce::String load(juce::AudioFormatReader& reader, Programme& programme,
                             const std::atomic<bool>* cancelRequested = nullptr);

    /** Frames read per call to the reader. */
    static constexpr int chunkFrames = 1 << 16;
};
