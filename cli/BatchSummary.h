#pragma once

#include "cli/RenderReport.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** What a batch did, and its two presentations: a table with one row per file and one for the
    album (all written files as if played in a row), or one JSON document holding every file's
    report and the album's summary (documented in the README). */
class BatchSummary
{
public:
    struct File
    {
        juce::String input, output; ///< full paths
        juce::String error;         ///< why it failed; empty when written
        RenderReport report;        ///< of the written file (when it was)
    };

    struct Album
    {
        juce::String folder; ///< where the files went
        int written = 0;
        int failed = 0;
        double durationSeconds = 0.0;
        float integratedLufs = -70.0f; ///< of the written files gated together
        std::optional<float> rangeLu;
        float truePeakMaxDb = -100.0f;
        /** With --album: the album's target, the drive every track got and the steps it took. */
        std::optional<RenderReport::Target> target;
        juce::String error; ///< an album that failed as a whole (target out of reach, ...)
    };

    std::vector<File> files;
    Album album;

    juce::String toText() const;
    juce::String toJson() const;

    /** The LOUD drive a report's parameters name (dB). */
    static double driveOf(const RenderReport& report);
};
