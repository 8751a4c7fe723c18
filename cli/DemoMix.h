#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** A deterministic 30-second stereo demo mix at 48 kHz: kick, bass, chords, hats and
    a vocal-like line at 120 BPM, levelled to -18 LUFS integrated with its transients
    intact, so that the chain has something realistic to master. */
class DemoMix
{
public:
    static constexpr double sampleRate = 48000.0;
    static constexpr double lengthSeconds = 30.0;
    static constexpr double targetLufs = -18.0;

    /** The mix, the same on every call and every machine with IEEE doubles. */
    static juce::AudioBuffer<float> generate();

    /** Gated integrated loudness (ITU-R BS.1770) of a stereo buffer at 48 kHz. */
    static double integratedLoudness(const juce::AudioBuffer<float>& buffer);

    /** A reader over the generated mix (held in memory as a float WAV). */
    static std::unique_ptr<juce::AudioFormatReader> createReader();
};
