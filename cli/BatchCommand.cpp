/*
 * Masters a list of inputs into one folder, either each file by itself or as an album with one
 * common drive. Settings, folder and output names are checked first, so a usage error is reported
 * before any mastering begins. The jobs then run in parallel and each keeps its own error: outside
 * album mode one failed file leaves the others to go on, while a failed album search abandons all
 * its tracks. The summary is gathered from the jobs afterwards in input order, with failures going
 * to the error stream and results to the output stream.
 */
#include "cli/BatchCommand.h"

#include "cli/AlbumLoudness.h"
#include "cli/AlbumTargetSearch.h"
#include "cli/BatchJob.h"
#include "cli/BatchSummary.h"
#include "cli/FilePaths.h"
#include "cli/LoudnessTargetSearch.h"
#include "cli/ParallelJobs.h"
#include "plugin/MirelAudioProcessor.h"
#include "plugin/ParameterLayout.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace
{
/** One line of the batch's progress on stderr, redrawn in place. */
class ProgressLine
{
public:
    ProgressLine(std::ostream& s, bool enabled) : stream(s), on(enabled) {}

    void draw(double fraction, const juce::String& label)
    {
        // Nothing is drawn until the delay since construction has passed, so a short batch shows
        // no bar.
        if (!on ||
            juce::Time::getMillisecondCounterHiRes() - started < 1000.0 * BatchCommand::progressDelaySeconds)
            return;
        constexpr int width = 40;
        // The clamp keeps both repeat counts below from going negative. A fraction of 0.625 gives
        // 25 hashes, 15 dots and, cut to a whole number, 62%.
        fraction = std::clamp(fraction, 0.0, 1.0);
        const int filled = (int)(fraction * width);
        stream << "\rmastering " << label << " [" << std::string((size_t)filled, '#')
               << std::string((size_t)(width - filled), '.') << "] " << (int)(fraction * 100.0) << "%"
               << std::flush;
        drawn = true;
    }

    void clear()
    {
        // Without a drawn bar nothing is written, so redirected or quiet output gets no stray
        // carriage returns.
        if (drawn)
            stream << "\r" << std::string(70, ' ') << "\r" << std::flush;
        drawn = false;
    }

private:
    std::ostream& stream;
    const bool on;
    const double started = juce::Time::getMillisecondCounterHiRes();
    bool drawn = false;
};

/** A failure's line names its file, unless the reason does already. */
juce::String describe(const BatchJob& job)
{
    if (job.error.contains(job.input.getFullPathName()) || job.error.contains(job.output.getFullPathName()))
        return job.error;
    return job.input.getFullPathName() + ": " + job.error;
}
} // namespace

int BatchCommand::run(const RenderOptions& options, const ChainSettings& settings, RenderCommand::Streams io,
                      const std::atomic<bool>* cancel)
{
    // Prints the reason and passes the status through, so a check can report and return in one
    // statement.
    auto error = [&io](int status, const juce::String& reason)
    {
        io.err << "mirel-render: " << reason << "\n";
        return status;
    };

    // The settings are checked once, on a processor of their own, before any file is touched.
    {
        // The processor lives only in this block and is gone before the jobs are built.
        MirelAudioProcessor processor;
        if (const auto bad = settings.applyTo(processor); bad.isNotEmpty())
            return error(RenderCommand::exitUsage, bad);
    }

    const auto folder = FilePaths::resolve(options.outDir);
    if (folder.existsAsFile() || FilePaths::isSpecialFile(folder))
        return error(RenderCommand::exitUsage, "--out-dir is not a folder: " + folder.getFullPathName());

    // Every output name is known before anything runs: two inputs onto one output, or an output
    // onto an input, is a bad command line.
    const auto extension = RenderOptions::fileExtensionFor(options.format);
    std::vector<std::unique_ptr<BatchJob>> jobs;
    // Maps each output path to the input that claimed it, so a clash can name both files. The
    // folder and extension of an input are dropped, so a/song.wav and b/song.flac collide, as does
    // one input given twice.
    std::map<juce::String, juce::String> inputOf;
    for (const auto& path : options.inputPaths)
    {
        const auto in = FilePaths::resolve(path);
        const auto name = in.getFileNameWithoutExtension();
        if (name.isEmpty())
            return error(RenderCommand::exitUsage, "IN needs a name to write its master under: " + path);
        const auto out = folder.getChildFile(name + extension);
        const auto key = out.getFullPathName();
        if (const auto previous = inputOf.find(key); previous != inputOf.end())
            return error(RenderCommand::exitUsage, previous->second + " and " + in.getFullPathName() +
                                                       " would both be written to " + key);
        inputOf[key] = in.getFullPathName();
        if (out.isDirectory())
            return error(RenderCommand::exitUsage, "the output " + key + " is a folder");
        if (FilePaths::isSpecialFile(out))
            return error(RenderCommand::exitUsage, "the output " + key + " is not a regular file");
        jobs.push_back(std::make_unique<BatchJob>(in, out, options, settings));
    }
    // Each output is compared with all inputs, not just its own, since one file's master could
    // land on another file still to be read. This needs the complete job list, hence the second
    // pass.
    for (const auto& job : jobs)
        for (const auto& other : jobs)
            if (FilePaths::sameFile(job->output, other->input))
                return error(RenderCommand::exitUsage,
                             job->output.getFullPathName() + " would replace the input " +
                                 other->input.getFullPathName() + "; choose another --out-dir");

    if (!folder.isDirectory() && !folder.createDirectory())
        return error(RenderCommand::exitFailed, "cannot create the folder " + folder.getFullPathName());

    const int files = (int)jobs.size();
    // A job count of 0 or less means one thread per CPU, and at least one.
    const int threads = options.jobs > 0 ? options.jobs : std::max(1, juce::SystemStats::getNumCpus());
    ProgressLine progress(io.err, io.errIsTerminal && !options.quiet);
    auto meanProgress = [&jobs]
    {
        // A failed job counts as finished; otherwise its stalled progress would keep the bar from
        // reaching the end.
        double sum = 0.0;
        for (const auto& job : jobs)
            sum += job->failed() ? 1.0 : job->progress.load();
        return sum / (double)jobs.size();
    };
    auto filesDone = [&jobs]
    {
        return (int)std::count_if(jobs.begin(), jobs.end(),
                                  [](const auto& job) { return job->done.load() || job->failed(); });
    };

    juce::String albumError;
    std::optional<RenderReport::Target> albumTarget;
    if (!options.album)
    {
        ParallelJobs::run(
            files, threads, [&](int i) { jobs[(size_t)i]->runAlone(cancel); },
            [&] { progress.draw(meanProgress(), juce::String(filesDone()) + "/" + juce::String(files)); });
    }
    else
    {
        // All inputs are prepared before the search, because each of its steps renders the whole
        // album.
        ParallelJobs::run(files, threads, [&](int i) { jobs[(size_t)i]->prepare(cancel); });
        // Tracks that failed to prepare are left out, so the target is then met by the remaining
        // ones. The pointers are borrowed from jobs, which outlives the search.
        std::vector<BatchJob*> tracks;
        for (const auto& job : jobs)
            if (!job->failed())
                tracks.push_back(job.get());

        if (!tracks.empty())
        {
            AlbumTargetSearch search(tracks, options.targetLufs, threads);
            search.whileWaiting = [&]
            {
                const int step = search.getStep();
                // The number of steps is not known ahead, so the plan grows once the search passes
                // it. With seven steps done and a smaller plan, a half-finished eighth shows 7.5 /
                // 8, and the fraction stays at or below 1.
                const double planned = std::max(LoudnessTargetSearch::plannedRenders, step + 1);
                progress.draw((step + meanProgress()) / planned, "album, render " + juce::String(step + 1));
            };
            albumError = search.run();
            if (albumError.isEmpty())
            {
                albumTarget =
                    RenderReport::Target{options.targetLufs, search.getDriveDb(), search.getRenders()};
                // Writing is split from committing: the parallel run must return before the first
                // file takes its final name.
                ParallelJobs::run((int)tracks.size(), threads,
                                  [&](int i) { tracks[(size_t)i]->finish(*albumTarget); });
                // Moved onto their names together, once every track is written (or has failed).
                for (auto* track : tracks)
                {
                    // The flag is read again for each track, so an interruption during this loop
                    // abandons the tracks still to come but does not undo those already committed.
                    if (cancel != nullptr && cancel->load())
                        track->abandon("interrupted");
                    else
                        track->commit();
                }
            }
            else
            {
                // A reason passed up from a single track gets the prefix here. The same text goes
                // to abandon, and the failure listing below compares against it to avoid repeating
                // it for each track.
                if (!albumError.startsWith("album"))
                    albumError = "album: " + albumError;
                for (auto* track : tracks)
                    track->abandon(albumError);
            }
        }
    }
    // The bar must be gone before failure lines are written, as they share its stream.
    progress.clear();

    BatchSummary summary;
    summary.album.folder = folder.getFullPathName();
    summary.album.target = albumTarget;
    summary.album.error = albumError;
    std::vector<const AlbumLoudness::Track*> written;
    for (const auto& job : jobs)
    {
        // Failed jobs are listed too, with their error, but they stay out of the totals below.
        summary.files.push_back(
            {job->input.getFullPathName(), job->output.getFullPathName(), job->error, job->report});
        if (job->failed())
        {
            ++summary.album.failed;
            continue;
        }
        ++summary.album.written;
        written.push_back(&job->written);
        summary.album.durationSeconds += job->report.durationSeconds();
        summary.album.truePeakMaxDb = std::max(summary.album.truePeakMaxDb, job->report.truePeakMaxDb);
    }
    // Worked out for separate files as well as for an album. With nothing written, the loudness is
    // the -70 floor.
    summary.album.integratedLufs = AlbumLoudness::integratedLufs(written);
    summary.album.rangeLu = AlbumLoudness::rangeLu(written);

    // Every failure is named once, in the order of the inputs; an album's own failure once for all its
    // tracks.
    for (const auto& job : jobs)
        if (job->failed() && (albumError.isEmpty() || job->error != albumError))
            io.err << "mirel-render: " << describe(*job) << "\n";
    if (albumError.isNotEmpty())
        io.err << "mirel-render: " << albumError << "\n";

    // JSON is printed even when quiet is set; quiet only silences the text summary.
    if (options.json)
        io.out << summary.toJson();
    else if (!options.quiet)
        io.out << summary.toText();
    io.out.flush();
    // One failed file is enough for a failing exit status, even if the others were written.
    return summary.album.failed > 0 || albumError.isNotEmpty() ? RenderCommand::exitFailed
                                                               : RenderCommand::exitOk;
}
