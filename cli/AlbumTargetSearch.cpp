/*
 * Renders all tracks at one drive, pools their loudness and hands the result to
 * LoudnessTargetSearch, which names the next drive until it stops searching. The tracks hold only
 * their latest pass, so on success that pass must be the one at the drive found. The track
 * pointers are not owned and must stay valid while the search runs. A failed render ends the run
 * at once, whereas a target that is not reached still leaves the nearest drive and loudness in the
 * getters.
 */
#include "cli/AlbumTargetSearch.h"

#include "cli/LoudnessTargetSearch.h"
#include "cli/ParallelJobs.h"
#include "cli/WrittenOutputMeter.h"
#include "plugin/ParameterLayout.h"

#include <algorithm>
#include <cmath>

AlbumTargetSearch::AlbumTargetSearch(std::vector<BatchJob*> t, double targetLufs, int threadCount)
    : tracks(std::move(t)), target(targetLufs), threads(threadCount)
{
}

// Progress goes back to zero first, so the waiting callback does not count the previous pass as
// this one's. Errors are looked at after the parallel run has returned, and the first failed track
// in list order gives the reason.
juce::String AlbumTargetSearch::renderStep(double drive)
{
    for (auto* track : tracks)
        track->progress.store(0.0);
    ParallelJobs::run((int)tracks.size(), threads,
                      [this, drive](int i) { tracks[(size_t)i]->renderAt(drive); }, whileWaiting);
    // Counted after the render, so while a step runs getStep tells how many came before it.
    ++step;
    for (auto* track : tracks)
        if (track->failed())
            return track->error;
    return {};
}

juce::String AlbumTargetSearch::run()
{
    if (tracks.empty())
        return "no track to master";

    // Every track has the same settings: the first one's processor tells the ceiling and the drive's range.
    auto& processor = tracks.front()->getProcessor();
    auto* drive =
        dynamic_cast<juce::RangedAudioParameter*>(processor.parameters.getParameter(mirel::params::loudness));
    if (drive == nullptr)
        return "the processor has no loudness parameter";
    const auto range = drive->getNormalisableRange();
    const double ceiling = processor.parameters.getRawParameterValue(mirel::params::ceiling)->load();
    const bool samplePeakMode =
        processor.parameters.getRawParameterValue(mirel::params::ceilingMode)->load() >= 0.5f;
    auto peakOf = [samplePeakMode](const RenderReport& r)
    { return (double)(samplePeakMode ? r.outputSamplePeakDb : r.truePeakMaxDb); };

    LoudnessTargetSearch search(target, toleranceLu, range.start, range.end, range.interval);
    // The first step uses the drive the settings already hold, turned from the normalised 0 to 1
    // value into dB.
    double next = (double)drive->convertFrom0to1(drive->getValue());
    double lastDrive = next;

    while (true)
    {
        // Read before this step's result is added, so it is 0 on the first pass.
        const int index = search.renders();
        if (const auto failure = renderStep(next); failure.isNotEmpty())
            return failure;
        lastDrive = tracks.front()->driveDb; // on the parameter's grid

        std::vector<const AlbumLoudness::Track*> blocks;
        for (auto* track : tracks)
            blocks.push_back(&track->written);
        LoudnessTargetSearch::Render result;
        result.driveDb = lastDrive;
        result.lufs = AlbumLoudness::integratedLufs(blocks);
        result.linear = true;
        double highestPeak = -100.0;
        for (auto* track : tracks)
        {
            // One track with 0.01 dB or more of reduction in either clipper value or the limiter
            // makes the whole step non-linear, since that track's level no longer follows the
            // drive dB for dB.
            const auto& r = track->getSession().getPassReport();
            result.linear =
                result.linear && r.clipLowDb > -0.01f && r.clipHighDb > -0.01f && r.limiterDb > -0.01f;
            highestPeak = std::max(highestPeak, peakOf(r));
        }
        // With a ceiling of -1 dB, a highest peak of -4.5 dB and an album at -18 LUFS, the
        // headroom is 3.5 dB and the peak-to-loudness ratio 13.5 dB.
        if (result.linear)
        {
            // The track whose peaks reach the ceiling first ends the album's linear stretch.
            result.headroomDb = ceiling - highestPeak;
            result.peakToLoudnessDb = highestPeak - result.lufs;
        }
        else if (index == 0)
        {
            // Beyond the knee already: the inputs' peak-to-loudness ratio stands in for the chain's.
            std::vector<AlbumLoudness::Track> inputs(tracks.size());
            // Both vectors have their full size before the workers start, so each job writes to
            // its own slot and the pointers taken below stay valid.
            std::vector<double> inputPeaks(tracks.size(), -100.0);
            ParallelJobs::run((int)tracks.size(), threads,
                              [&](int i)
                              {
                                  const auto& in = tracks[(size_t)i]->getSession().getInput();
                                  inputs[(size_t)i] = AlbumLoudness::measure(in.audio, in.sampleRate);
                                  const auto peaks = WrittenOutputMeter::peaks(in.audio, in.sampleRate);
                                  inputPeaks[(size_t)i] =
                                      samplePeakMode ? peaks.samplePeakDb : peaks.truePeakMaxDb;
                              });
            std::vector<const AlbumLoudness::Track*> inputBlocks;
            for (const auto& in : inputs)
                inputBlocks.push_back(&in);
            search.setCeiling(ceiling, *std::max_element(inputPeaks.begin(), inputPeaks.end()) -
                                           AlbumLoudness::integratedLufs(inputBlocks));
        }
        search.add(result);
        if (search.state() != LoudnessTargetSearch::State::searching)
            break;
        next = search.nextDrive();
    }

    const auto& best = search.best();
    // Stored before the outcome is judged, so the getters are filled for a target out of reach
    // too.
    renders = search.renders();
    driveDb = best.driveDb;
    albumLufs = (float)best.lufs;

    const auto nearest = juce::String(best.lufs, 2) + " LUFS at loudness " + (best.driveDb >= 0 ? "+" : "") +
                         juce::String(best.driveDb, 1) + " dB";
    switch (search.state())
    {
    case LoudnessTargetSearch::State::reached:
        // The search stops at its first render within the tolerance, which is the last step; should
        // it ever stop elsewhere, the tracks are rendered once more at the drive found.
        if (std::abs(best.driveDb - lastDrive) > 1.0e-6)
            return renderStep(best.driveDb);
        return {};
    case LoudnessTargetSearch::State::unreachable:
        // The text begins with "album", which BatchCommand checks for before it puts that prefix
        // in front of a reason.
        return "album target " + juce::String(target, 1) + " LUFS is out of reach: the nearest is " + nearest;
    case LoudnessTargetSearch::State::gaveUp:
    // The loop above ends only when the state is no longer searching, so in practice this path
    // serves gaveUp.
    case LoudnessTargetSearch::State::searching:
        break;
    }
    return "album target " + juce::String(target, 1) + " LUFS not reached within " +
           juce::String(toleranceLu, 1) + " LU in " + juce::String(renders) + " renders: the nearest is " +
           nearest;
}
