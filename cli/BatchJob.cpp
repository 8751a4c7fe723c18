/*
 * Takes one input file through its render steps and keeps what outlives them: error, report and
 * loudness blocks. setUp() builds the processor, the reader and then the session, which refers to
 * that processor. Each render leaves its audio in the session, where measureWritten() reads it
 * until commit() releases everything. Failures found here go through failWith() to abandon(),
 * after which renderAt(), finish() and commit() return false at once.
 */
#include "cli/BatchJob.h"

#include "cli/InputLoader.h"

BatchJob::BatchJob(const juce::File& in, const juce::File& out, const RenderOptions& o,
                   const ChainSettings& s)
    : input(in), output(out), options(o), settings(s)
{
}

BatchJob::~BatchJob()
{
    // The session (and its temporary file) goes before the processor it renders with.
    session.reset();
    processor.reset();
}

bool BatchJob::failWith(const juce::String& reason)
{
    abandon(reason);
    return false;
}

void BatchJob::abandon(const juce::String& reason)
{
    // The first reason stays: a later abandon() cannot replace the error that stopped the job.
    if (error.isEmpty())
        error = reason.isNotEmpty() ? reason : juce::String("failed");
    hasFailed.store(true);
    if (session != nullptr)
        session->discard();
    session.reset();
    processor.reset();
    reader.reset();
}

bool BatchJob::setUp(const std::atomic<bool>* cancel)
{
    if (cancel != nullptr && cancel->load())
        return failWith("interrupted");

    processor = std::make_unique<MirelAudioProcessor>();
    // Checked once before the batch started; applied to every file's own processor.
    if (const auto bad = settings.applyTo(*processor); bad.isNotEmpty())
        return failWith(bad);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    if (const auto failure = InputLoader::open(input, formats, reader); failure.isNotEmpty())
        return failWith(failure);

    session = std::make_unique<RenderSession>(*processor, options);
    session->cancelRequested = cancel;
    session->onProgress = [this](double fraction) { progress.store(fraction); };
    return true;
}

void BatchJob::measureWritten()
{
    written = AlbumLoudness::measure(session->getPassAudio(), session->getPassReport().sampleRate);
}

void BatchJob::runAlone(const std::atomic<bool>* cancel)
{
    if (setUp(cancel))
    {
        if (const auto failure = session->render(*reader, output); failure.isNotEmpty())
            failWith(failure);
        else
        {
            // The input is closed before commit() puts the output in place. Measuring has to come
            // before commit() as well, because commit() frees the session that holds the pass
            // audio.
            reader.reset();
            measureWritten();
            commit();
        }
    }
    // Set after a failure too, so a failed file also counts as complete. done comes last, when
    // error and report no longer change.
    progress.store(1.0);
    done.store(true);
}

bool BatchJob::prepare(const std::atomic<bool>* cancel)
{
    if (!setUp(cancel))
        return false;
    const auto failure = session->prepare(*reader, output);
    reader.reset();
    return failure.isEmpty() || failWith(failure);
}

bool BatchJob::renderAt(double drive)
{
    if (failed() || session == nullptr)
        return false;
    progress.store(0.0);
    driveDb = session->setDrive(drive);
    if (const auto failure = session->renderPass(); failure.isNotEmpty())
        return failWith(failure);
    const auto& r = session->getPassReport();
    // The readings are gain changes of zero or below, so this asks that all three stages stayed
    // within 0.01 dB of doing nothing: -0.005 passes, while -0.3 in one of them skips the peak
    // measurement.
    if (r.clipLowDb > -0.01f && r.clipHighDb > -0.01f && r.limiterDb > -0.01f)
        session->measurePassPeaks();
    measureWritten();
    progress.store(1.0);
    return true;
}

bool BatchJob::finish(const RenderReport::Target& albumTarget)
{
    if (failed() || session == nullptr)
        return false;
    if (const auto failure = session->finish(albumTarget); failure.isNotEmpty())
        return failWith(failure);
    return true;
}

bool BatchJob::commit()
{
    if (failed() || session == nullptr)
        return false;
    if (const auto failure = session->commit(); failure.isNotEmpty())
        return failWith(failure);
    report = session->getReport();
    report.inputPath = input.getFullPathName();
    report.outputPath = output.getFullPathName();
    session.reset();
    processor.reset();
    return true;
}
