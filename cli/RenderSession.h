#pragma once

#include "cli/ChainRenderer.h"
#include "cli/Programme.h"
#include "cli/RenderOptions.h"
#include "cli/RenderReport.h"
#include "cli/RenderTimeline.h"
#include "plugin/MirelAudioProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

/** One offline render from input to file: reads the whole input into memory, converts its
    rate when asked, renders the chain from memory into memory (ChainRenderer), quantises to
    the format's bits with dither, measures the samples as they will be written, and writes
    them to a temporary file beside the destination that commit() renames onto it. With a
    target loudness it renders up to three times (four at most) at the drives the
    LoudnessTargetSearch asks for, keeping the best result in memory, and writes that one.

    render() runs every step; an album, whose tracks share one drive, runs them one by one:
    prepare(), then renderPass() at each drive the album's search asks for, then finish() and
    commit(). */
class RenderSession
{
public:
    RenderSession(MirelAudioProcessor& processor, const RenderOptions& options);
    ~RenderSession();

    /** Renders every frame of reader into a temporary file beside destination.
        Returns the one-line reason of a failure (the temporary file is then gone),
        or an empty string. */
    juce::String render(juce::AudioFormatReader& reader, const juce::File& destination);

    /** The first step of render(): checks and reads the whole input (converting its rate when
        asked) and opens the temporary file beside destination. */
    juce::String prepare(juce::AudioFormatReader& reader, const juce::File& destination);
    /** One pass of the chain over the prepared input at the processor's current settings,
        quantised and measured as it would be written; it replaces the pending pass. */
    juce::String renderPass();
    /** Finishes the pending pass (true peak, loudness ranges, `target` when given) and writes
        it to the temporary file. The input is let go. */
    juce::String finish(const std::optional<RenderReport::Target>& target = std::nullopt);

    /** The prepared input (at the rate the chain runs at). */
    const Programme& getInput() const noexcept { return input; }
    /** The pending pass: its samples as they will be written, and its report so far. Only
        valid after a successful renderPass() or render(). */
    const juce::AudioBuffer<float>& getPassAudio() const noexcept { return pending->audio; }
    const RenderReport& getPassReport() const noexcept { return pending->report; }
    /** Measures the pending pass's sample peak, true peak and overs into its report (once). */
    void measurePassPeaks();

    /** Sets the LOUD drive (`loudness`, dB) through the host interface; returns the value set,
        on the parameter's grid. */
    double setDrive(double driveDb);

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

    /** A target loudness is reached within this many LU. */
    static constexpr double targetToleranceLu = 0.1;
    /** Seed of the dither's noise: the same master on every run. */
    static constexpr juce::uint32 ditherSeed = 0x4d4e3031;

private:
    /** One pass of the chain, quantised and measured as it would be written. */
    struct Pass
    {
        juce::AudioBuffer<float> audio;
        RenderReport report;
        RenderTimeline timeline;
        bool peaksMeasured = false;
    };

    juce::String fail(const juce::String& reason);
    std::unique_ptr<juce::AudioFormatWriter> createWriter(double sampleRate);
    juce::String renderInto(Pass& pass, int index, int expectedPasses);
    void measurePeaks(Pass& pass) const;
    juce::String searchTarget();
    juce::String writeAll(juce::AudioFormatWriter& out, const juce::AudioBuffer<float>& audio);

    MirelAudioProcessor& processor;
    const RenderOptions& options;
    juce::File destination;
    std::unique_ptr<juce::TemporaryFile> temporary;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    bool writeFailed = false;

    Programme input;
    double inputRate = 0.0;
    int inputChannels = 0;
    std::optional<float> inputRange;
    std::unique_ptr<Pass> pending;

    RenderReport report;
    RenderTimeline timeline;
};
