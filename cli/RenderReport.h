#pragma once

#include "cli/HostParameters.h"
#include "cli/InputHealthSummary.h"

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
    bool match = false;
    float matchTrimDb = 0.0f;

    juce::int64 frames = 0;
    double sampleRate = 0.0;
    int inputChannels = 0;
    int blockSize = 0;
    int latencySamples = 0;
    std::vector<HostParameters::Value> parameters;

    float outputSamplePeakDb = -100.0f;

    float momentaryLufs = -70.0f;
    float shortTermLufs = -70.0f;
    float shortTermMaxLufs = -70.0f;
    float integratedLufs = -70.0f;
    float monoShortTermLufs = -70.0f;
    float inputIntegratedLufs = -70.0f;
    float inputShortTermLufs = -70.0f;
    /** Loudness range (LRA, LU) of the written output and of the input over the file; nothing
        when no short-term value passed the gates (silence, or less than 3 s). */
    std::optional<float> rangeLu, inputRangeLu;
    float truePeakMaxDb = -100.0f;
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

    // Figures derived from the measurements, defined as the editor shows them.
    /** True-peak maximum minus integrated loudness, when both are readings. */
    static std::optional<float> peakToLoudnessRatio(float truePeakMaxDb, float integratedLufs) noexcept;
    /** Short-term loudness lost by the mono fold (LU, >= 0), when both are readings. */
    static std::optional<float> monoLoss(float shortTermLufs, float monoShortTermLufs) noexcept;
    /** Gain a platform normalising to targetLufs applies (never a boost). */
    static std::optional<float> streamingGain(float integratedLufs, float targetLufs) noexcept;
    /** How far the true peak sits above -1 dBTP (0 when at or below), when it is a reading. */
    static std::optional<float> codecExcess(float truePeakMaxDb) noexcept;

    juce::String toText() const;
    juce::String toJson() const;
};
