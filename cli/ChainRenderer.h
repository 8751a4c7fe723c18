#pragma once

#include "cli/InputHealthSummary.h"
#include "cli/Programme.h"
#include "cli/RenderReport.h"
#include "cli/RenderTimeline.h"
#include "plugin/MirelAudioProcessor.h"

#include <atomic>
#include <functional>

/** Hosts the processor for one pass over a programme in memory, as a DAW's bounce would:
    prepares it afresh at the programme's rate, feeds blocks, compensates the latency so that
    the output lines up with the input frame for frame and has its length, and collects the
    processor's published readings (loudness, gain stages, input health) over the pass. */
class ChainRenderer
{
public:
    ChainRenderer(MirelAudioProcessor& processor, int blockSize, bool match);

    /** Renders `input` into `output` (two channels, the input's length; a mono input plays on
        both). Fills the report's processor readings, parameters and stream figures and the
        timeline. Returns the one-line reason of a failure, or an empty string. */
    juce::String render(const Programme& input, juce::AudioBuffer<float>& output, RenderReport& report,
                        RenderTimeline& timeline);

    /** Called now and then with the fraction of the pass done (0 to 1). */
    std::function<void(double)> onProgress;
    /** When set and it turns true, the pass stops and fails. */
    const std::atomic<bool>* cancelRequested = nullptr;

private:
    void collectReadings(juce::int64 outputFrames, bool intervalEnded);
    void finishReport();

    MirelAudioProcessor& processor;
    const int blockSize;
    const bool match;

    RenderReport* report = nullptr;
    RenderTimeline* timeline = nullptr;
    InputHealthSummary health;
    RenderTimeline::Point pending;
};
