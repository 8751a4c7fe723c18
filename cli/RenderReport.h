#pragma once

#include "cli/HostParameters.h"
#include "cli/InputHealthSummary.h"
#include "metering/DeliveryFigures.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** What a render measured, and its two presentations: text for people and one
    JSON object with stable field names (documented in the README). */
class RenderReport
{
public:
    juce::String inputPath; ///< the input file, or "demo"
    juce::String outputPath;
    juce::String formatName;
    juce::String ditherName; ///< dither before quantising; empty for a float format
    bool match = false;
    float matchTrimDb = 0.0f;

    juce::int64 frames = 0;
    double sampleRate = 0.0;      ///< the rendered and written rate
    double inputSampleRate = 0.0; ///< the input file's rate (differs with --rate)
    int inputChannels = 0;
    int blockSize = 0;
    int latencySamples = 0;
    std::vector<HostParameters::Value> parameters;

    /** A target loudness search: the target, the drive found and the renders it took. */
    struct Target
    {
        double lufs = 0.0;
        double loudnessDb = 0.0;
        int renders = 0;
    };
    std::optional<Target> target;

    // Of the written samples (after quantisation): sample peak, integrated loudness, true peak and overs.
    float outputSamplePeakDb = mirel::delivery::noReadingDb;

    float momentaryLufs = mirel::delivery::loudnessFloorLufs;
    float shortTermLufs = mirel::delivery::loudnessFloorLufs;
    float shortTermMaxLufs = mirel::delivery::loudnessFloorLufs;
    float integratedLufs = mirel::delivery::loudnessFloorLufs;
    float monoShortTermLufs = mirel::delivery::loudnessFloorLufs;
    float inputIntegratedLufs = mirel::delivery::loudnessFloorLufs;
    float inputShortTermLufs = mirel::delivery::loudnessFloorLufs;
    /** Loudness range (LRA, LU) of the written output and of the input over the file; nothing
        when no short-term value passed the gates (silence, or less than 3 s). */
    std::optional<float> rangeLu, inputRangeLu;
    float truePeakMaxDb = mirel::delivery::noReadingDb;
    int overs = 0;

    InputHealthSummary::Band bands[3];

    // Deepest reading of each gain stage over the whole file (dB; DENSITY as a lift >= 0).
    float clarityNetsDb = 0.0f;
    float glueDb = 0.0f;
    float densityLiftDb = 0.0f;
    float clipLowDb = 0.0f;
    float clipHighDb = 0.0f;
    float limiterDb = 0.0f;

    double durationSeconds() const noexcept { return sampleRate > 0.0 ? (double)frames / sampleRate : 0.0; }

    juce::String toText() const;
    juce::String toJson() const;
};
