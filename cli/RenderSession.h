#pragma once

#include "cli/RenderOptions.h"
#include "cli/RenderReport.h"
#include "cli/RenderTimeline.h"
#include "plugin/MirelAudioProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <memory>

/** Hosts the processor for one offline render, as a DAW's bounce would: prepares it
    at the source's rate, feeds blocks, compensates the latency so that the output
    lines up with the input frame for frame and has its length, writes the result
    to a temporary file beside the destination and collects the measurements. */
class RenderSession
{
public:
    RenderSession(MirelAudioProcessor& processor, const RenderOptions& options);
    ~RenderSession();

    /** Renders every frame of reader into a temporary file beside destination.
        Returns the one-line reason of a failure (the temporary file is then gone),
        or an empty string. */
    juce::String render(juce::AudioFormatReader& reader, const juce::File& destination);

    /** Moves the finished temporary file onto the destination. */
    juce::String commit();

    /** Deletes the temporary file, if any. */
    void discard();

    const RenderReport& getReport() const noexcept { return report; }
    const RenderTimeline& getTimeline() const noexcept { return timeline; }

    /** Called now and then with the fraction done (0 to 1). */
    std::function<void(double)> onProgress;
    /** When set and it turns true, the render stops and fails. */
    const std::atomic<bool>* cancelRequested = nullptr;

private:
    juce::String fail(const juce::String& reason);
    std::unique_ptr<juce::AudioFormatWriter> createWriter(double sampleRate);
    void collectReadings(juce::int64 outputFrames, bool intervalEnded);
    void finishReport();

    MirelAudioProcessor& processor;
    const RenderOptions& options;
    juce::File destination;
    std::unique_ptr<juce::TemporaryFile> temporary;
    bool writeFailed = false;

    RenderReport report;
    RenderTimeline timeline;
    InputHealthSummary health;
    RenderTimeline::Point pending;
};
