#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Measures a stereo master as it is written to the file (after quantisation), with the
    plug-in's own meters: the loudness meter for the integrated loudness, and the output
    statistics (true-peak probe and over count with its hysteresis) for the true peak. */
class WrittenOutputMeter
{
public:
    struct Peaks
    {
        float samplePeakDb = -100.0f;  ///< highest sample magnitude, dBFS (floor -100)
        float truePeakMaxDb = -100.0f; ///< true-peak maximum, dBTP (floor -100)
        int overs = 0;                 ///< overs above 0 dBTP
    };

    /** Gated integrated loudness (LUFS, floor -70) of the two channels. */
    static float integratedLufs(const juce::AudioBuffer<float>& audio, double sampleRate);

    /** Sample and true peak of the two channels; the true-peak probe also interpolates past the
        last frame, towards the silence after the file's end. */
    static Peaks peaks(const juce::AudioBuffer<float>& audio, double sampleRate);

    /** Highest sample magnitude, dBFS (floor -100). */
    static float samplePeakDb(const juce::AudioBuffer<float>& audio);
};
