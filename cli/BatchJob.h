#pragma once

#include "cli/AlbumLoudness.h"
#include "cli/ChainSettings.h"
#include "cli/RenderOptions.h"
#include "cli/RenderReport.h"
#include "cli/RenderSession.h"
#include "plugin/MirelAudioProcessor.h"

#include <atomic>
#include <memory>

/** One file of a batch: its input, its output, and the processor and render session that
    master it. A job is worked on by one thread at a time (its processor is its own); it creates
    them on the thread that first works on it and lets them go when done.

    Alone, a job runs the whole single-file render (runAlone). As an album's track it goes step by
    step: prepare(), renderAt() for each drive the album's search tries, finish(), commit(). */
class BatchJob
{
public:
    BatchJob(const juce::File& input, const juce::File& output, const RenderOptions& options,
             const ChainSettings& settings);
    ~BatchJob();

    /** Masters the file as `mirel-render IN OUT` would (a target loudness of its own included)
        and moves it onto the output. */
    void runAlone(const std::atomic<bool>* cancel);

    /** Opens and reads the input (converting its rate when asked) and opens the temporary file. */
    bool prepare(const std::atomic<bool>* cancel);
    /** One pass at the drive (dB); `written` holds its loudness blocks. A pass the LOUD section
        left linear also has its peaks measured (the album's search reads its headroom). */
    bool renderAt(double drive);
    /** Writes the last pass to the temporary file; its report names the album's target. */
    bool finish(const RenderReport::Target& albumTarget);
    /** Moves the finished file onto the output and lets the processor and the audio go. */
    bool commit();
    /** Gives up: the temporary file, the processor and the audio go; `reason` becomes the error
        unless there is one already. */
    void abandon(const juce::String& reason);

    /** The job has failed (safe to ask from any thread; `error` only once the job's thread is done). */
    bool failed() const noexcept { return hasFailed.load(); }
    /** The session of a prepared job (album steps). */
    RenderSession& getSession() noexcept { return *session; }
    MirelAudioProcessor& getProcessor() noexcept { return *processor; }

    const juce::File input, output;
    juce::String error;           ///< why the job failed; empty while it has not
    RenderReport report;          ///< of the written file, once committed
    AlbumLoudness::Track written; ///< loudness blocks of the last pass (the written file, once committed)
    double driveDb = 0.0;         ///< the drive of the last renderAt(), on the parameter's grid
    std::atomic<double> progress{0.0}; ///< of the current pass, 0 to 1
    std::atomic<bool> done{false};     ///< runAlone has returned

private:
    bool setUp(const std::atomic<bool>* cancel);
    bool failWith(const juce::String& reason);
    void measureWritten();

    const RenderOptions& options;
    const ChainSettings& settings;
    std::atomic<bool> hasFailed{false};
    std::unique_ptr<MirelAudioProcessor> processor;
    std::unique_ptr<RenderSession> session;
    std::unique_ptr<juce::AudioFormatReader> reader;
};
