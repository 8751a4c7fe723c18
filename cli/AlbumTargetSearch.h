#pragma once

#include "cli/BatchJob.h"

#include <atomic>
#include <functional>
#include <vector>

/** Finds the one LOUD drive for all tracks of an album at which the album, its tracks gated
    together as if played in a row (AlbumLoudness), has the target integrated loudness. Every
    track gets the same drive, so the tracks keep their loudness relative to each other as far
    as the chain lets them.

    Album loudness rises with the drive as a single track's does (every track's does), so the
    search is LoudnessTargetSearch's, told the album's loudness and the album's headroom (the
    highest peak of any track) after each step. A step renders every track at one drive, the
    tracks in parallel. Each track keeps its prepared input and its last pass in memory; when
    the target is reached, the last step is the closest (the search stops at the first render
    within the tolerance), so that pass is the one to write. */
class AlbumTargetSearch
{
public:
    AlbumTargetSearch(std::vector<BatchJob*> tracks, double targetLufs, int threads);

    /** Runs the search. On success every track holds its pass at the drive found (ready for
        BatchJob::finish). Returns the one-line reason of a failure, or an empty string. */
    juce::String run();

    /** Called about every 100 ms on the calling thread while a step renders. */
    std::function<void()> whileWaiting;

    double getDriveDb() const noexcept { return driveDb; }
    int getRenders() const noexcept { return renders; }
    /** The album's loudness at the drive found (or the nearest one). */
    float getAlbumLufs() const noexcept { return albumLufs; }
    /** Steps rendered so far (for a progress bar). */
    int getStep() const noexcept { return step; }

    static constexpr double toleranceLu = 0.1;

private:
    juce::String renderStep(double drive);

    std::vector<BatchJob*> tracks;
    const double target;
    const int threads;
    double driveDb = 0.0;
    int renders = 0;
    float albumLufs = -70.0f;
    int step = 0;
};
