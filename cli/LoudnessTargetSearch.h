#pragma once

#include <vector>

/** Finds the LOUD drive for which a master's integrated loudness is a target, from as few
    renders as it can: each render is told to the search, which says where to render next.

    The loudness of the master rises with the drive at a slope of at most 1 and flattens as
    the clippers and the limiter work. Up to the drive where the peaks reach the ceiling (the
    knee) the chain is linear in the drive, so a render below the knee gives the curve there
    exactly; beyond it the curve is modelled as knee loudness + S atan(over / S). Before a
    render beyond the knee, S makes the curve approach the ceiling (S = 2 / pi times the
    peak-to-loudness ratio below the knee); one render beyond the knee sets S, two set S and
    the knee. Without a render below the knee, the curve is taken to climb to the ceiling
    along the same shape from a peak-to-loudness ratio guessed from the input. Renders on both
    sides of the target bound it, and the next drive always lies between them. */
class LoudnessTargetSearch
{
public:
    struct Render
    {
        double driveDb = 0.0;
        double lufs = -70.0;
        /** No LOUD stage reduced the gain anywhere in the render. */
        bool linear = false;
        /** For a linear render: how far its highest peak (true or sample peak, as the ceiling
            mode measures) lies below the ceiling, dB. */
        double headroomDb = 0.0;
        /** For a linear render: its highest peak (measured as for headroomDb) minus its loudness. */
        double peakToLoudnessDb = 0.0;
    };

    enum class State
    {
        searching,   ///< render at nextDrive()
        reached,     ///< best() lies within the tolerance
        unreachable, ///< no drive in range reaches the target; best() is the nearest end
        gaveUp       ///< maxRenders spent, or no drive step left between the bounds
    };

    LoudnessTargetSearch(double targetLufs, double toleranceLu, double minDriveDb, double maxDriveDb,
                         double stepDb);

    /** For a search whose first render lies beyond the knee already: the ceiling (dB, as its
        mode measures) and a guess of the programme's peak-to-loudness ratio below the knee
        (e.g. the input's), which the curve is taken to climb from the knee to the ceiling. */
    void setCeiling(double ceilingDb, double peakToLoudnessGuessDb);

    void add(const Render& render);

    State state() const noexcept { return currentState; }
    /** The drive to render next, on the parameter's grid; meaningful while searching. */
    double nextDrive() const noexcept { return next; }
    /** The render closest to the target so far. */
    const Render& best() const;
    int renders() const noexcept { return (int)done.size(); }
    const std::vector<Render>& history() const noexcept { return done; }

    /** Renders the search plans with; after one more it bisects; and the most it ever spends
        (the drive's 300 steps take at most 9 halvings). */
    static constexpr int plannedRenders = 3;
    static constexpr int maxRenders = 16;

private:
    void update();
    double propose() const;
    double snap(double drive) const noexcept;
    bool rendered(double drive) const noexcept;

    double proposeWithoutLinear() const;

    const double target, tolerance, minDrive, maxDrive, step;
    double ceiling = 0.0, peakToLoudnessGuess = 12.0;
    std::vector<Render> done;
    State currentState = State::searching;
    double next = 0.0;
};
