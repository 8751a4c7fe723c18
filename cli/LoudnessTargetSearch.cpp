#include "cli/LoudnessTargetSearch.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double halfPi = 1.5707963267948966;

/** The S for which S atan(over / S) = gain, for 0 < gain < over (S atan(over / S) rises with S
    from 0 towards over). */
double softnessFor(double gain, double over)
{
    double lo = std::log(1.0e-3), hi = std::log(1.0e6);
    for (int i = 0; i < 100; ++i)
    {
        const double mid = 0.5 * (lo + hi);
        const double s = std::exp(mid);
        if (s * std::atan(over / s) < gain)
            lo = mid;
        else
            hi = mid;
    }
    return std::exp(0.5 * (lo + hi));
}

/** The softness that puts the model through a render beyond the knee; `fallback` when the
    render shows no loss against the linear curve. */
double softnessOf(const LoudnessTargetSearch::Render& r, double offset, double knee, double fallback)
{
    const double gain = r.lufs - offset - knee, over = r.driveDb - knee;
    if (!(over > 0.0) || !(gain > 0.0))
        return fallback;
    if (gain >= over)
        return 1.0e6; // still linear there
    return softnessFor(gain, over);
}

/** Knee and softness that put the model through two renders beyond the knee: for each knee
    between the linear render and the renders, the softness through the first, and the knee
    whose model misses the second by least. */
void fitKnee(double offset, double linearDrive, const LoudnessTargetSearch::Render& first,
             const LoudnessTargetSearch::Render& second, double& knee, double& softness)
{
    const double highest = std::min(first.driveDb, second.driveDb);
    if (!(highest > linearDrive))
        return;
    double bestMiss = 1.0e9;
    constexpr int candidates = 200;
    for (int i = 0; i < candidates; ++i)
    {
        const double k = linearDrive + (highest - linearDrive) * (i + 0.5) / candidates;
        const double s = softnessOf(first, offset, k, 0.0);
        if (!(s > 0.0))
            continue;
        const double model = offset + k + s * std::atan((second.driveDb - k) / s);
        const double miss = std::abs(model - second.lufs);
        if (miss < bestMiss)
        {
            bestMiss = miss;
            knee = k;
            softness = s;
        }
    }
}

double secantRoot(const LoudnessTargetSearch::Render& a, const LoudnessTargetSearch::Render& b, double target)
{
    if (b.lufs == a.lufs)
        return 0.5 * (a.driveDb + b.driveDb);
    return a.driveDb + (target - a.lufs) * (b.driveDb - a.driveDb) / (b.lufs - a.lufs);
}
} // namespace

LoudnessTargetSearch::LoudnessTargetSearch(double targetLufs, double toleranceLu, double minDriveDb,
                                           double maxDriveDb, double stepDb)
    : target(targetLufs), tolerance(toleranceLu), minDrive(minDriveDb), maxDrive(maxDriveDb), step(stepDb)
{
}

void LoudnessTargetSearch::setCeiling(double ceilingDb, double peakToLoudnessGuessDb)
{
    ceiling = ceilingDb;
    peakToLoudnessGuess = std::max(peakToLoudnessGuessDb, 1.0);
}

void LoudnessTargetSearch::add(const Render& render)
{
    done.push_back(render);
    update();
}

const LoudnessTargetSearch::Render& LoudnessTargetSearch::best() const
{
    return *std::min_element(done.begin(), done.end(),
                             [this](const Render& a, const Render& b)
                             { return std::abs(a.lufs - target) < std::abs(b.lufs - target); });
}

double LoudnessTargetSearch::snap(double drive) const noexcept
{
    const double clamped = std::clamp(drive, minDrive, maxDrive);
    return std::clamp(minDrive + std::round((clamped - minDrive) / step) * step, minDrive, maxDrive);
}

bool LoudnessTargetSearch::rendered(double drive) const noexcept
{
    return std::any_of(done.begin(), done.end(),
                       [this, drive](const Render& r) { return std::abs(r.driveDb - drive) < 0.5 * step; });
}

void LoudnessTargetSearch::update()
{
    if (std::abs(best().lufs - target) <= tolerance)
    {
        currentState = State::reached;
        return;
    }
    for (const auto& r : done)
        if ((r.driveDb >= maxDrive - 0.5 * step && r.lufs < target - tolerance) ||
            (r.driveDb <= minDrive + 0.5 * step && r.lufs > target + tolerance))
        {
            currentState = State::unreachable;
            return;
        }
    if (renders() >= maxRenders)
    {
        currentState = State::gaveUp;
        return;
    }
    next = propose();
    currentState = rendered(next) ? State::gaveUp : State::searching;
}

double LoudnessTargetSearch::propose() const
{
    // The loudness rises with the drive: the nearest renders below and above the target bound it.
    const Render* below = nullptr;
    const Render* above = nullptr;
    for (const auto& r : done)
    {
        if (r.lufs < target && (below == nullptr || r.driveDb > below->driveDb))
            below = &r;
        if (r.lufs > target && (above == nullptr || r.driveDb < above->driveDb))
            above = &r;
    }
    const double lower = below != nullptr ? below->driveDb : minDrive - step;
    const double upper = above != nullptr ? above->driveDb : maxDrive + step;

    // The model missed more than once: halve the bracket, which always converges.
    if (renders() > plannedRenders && below != nullptr && above != nullptr)
    {
        const double middle = snap(0.5 * (lower + upper));
        if (middle > lower && middle < upper && !rendered(middle))
            return middle;
    }

    const Render* linear = nullptr;
    for (const auto& r : done)
        if (r.linear && (linear == nullptr || r.driveDb > linear->driveDb))
            linear = &r;

    double candidate = 0.0;
    if (linear != nullptr)
    {
        // Below the knee the loudness is offset + drive; beyond it the model takes over.
        const double offset = linear->lufs - linear->driveDb;
        double knee = linear->driveDb + std::max(0.0, linear->headroomDb);
        for (const auto& r : done)
            if (!r.linear)
                knee = std::min(knee, r.driveDb);
        if (target - offset <= knee)
            candidate = target - offset;
        else
        {
            // Before a render beyond the knee, the curve is taken to approach the knee's loudness
            // plus its peak-to-loudness ratio, i.e. the ceiling, as the drive grows without bound.
            double softness = std::max(linear->peakToLoudnessDb, 1.0) / halfPi;
            std::vector<const Render*> beyond;
            for (const auto& r : done)
                if (!r.linear && r.driveDb > knee)
                    beyond.push_back(&r);
            std::sort(beyond.begin(), beyond.end(),
                      [this](const Render* a, const Render* b)
                      { return std::abs(a->lufs - target) < std::abs(b->lufs - target); });
            if (beyond.size() >= 2)
                fitKnee(offset, linear->driveDb, *beyond[0], *beyond[1], knee, softness);
            else if (beyond.size() == 1)
                softness = softnessOf(*beyond[0], offset, knee, softness);
            const double wanted = target - offset - knee;
            candidate = wanted >= softness * halfPi * (1.0 - 1.0e-9)
                            ? maxDrive
                            : knee + softness * std::tan(std::max(0.0, wanted) / softness);
        }
    }
    else if (below != nullptr && above != nullptr)
        candidate = secantRoot(*below, *above, target); // the chord across the tightest bounds
    else
        candidate = proposeWithoutLinear();

    // A model calibrated on a sharp bend can ask for far more than the renders show: beyond the
    // closest render on one side, go at most three times the step the chord to it would take.
    if (below == nullptr || above == nullptr)
    {
        const Render& nearest = best();
        const Render* other = nullptr;
        for (const auto& r : done)
            if (std::abs(r.driveDb - nearest.driveDb) >= 0.5 * step &&
                (other == nullptr || std::abs(r.lufs - target) < std::abs(other->lufs - target)))
                other = &r;
        if (other != nullptr && other->lufs != nearest.lufs)
        {
            const double chordStep = secantRoot(nearest, *other, target) - nearest.driveDb;
            if (std::abs(candidate - nearest.driveDb) > 3.0 * std::abs(chordStep))
                candidate = nearest.driveDb + 3.0 * chordStep;
        }
    }

    // The slope is at most 1: from a render below the target the drive must rise by at least the
    // loudness missing, from one above it must fall by at least the loudness in excess.
    if (below != nullptr)
        candidate = std::max(candidate, below->driveDb + (target - below->lufs));
    if (above != nullptr)
        candidate = std::min(candidate, above->driveDb - (above->lufs - target));

    // Stay strictly between the bounds, and move at least one step.
    if (!(candidate > lower && candidate < upper))
    {
        if (below != nullptr && above != nullptr)
            candidate = secantRoot(*below, *above, target);
        else if (above == nullptr)
            candidate = std::max(candidate, lower + step);
        else
            candidate = std::min(candidate, upper - step);
    }
    candidate = snap(candidate);
    if (rendered(candidate) || candidate <= lower || candidate >= upper)
    {
        const double up = snap(lower + step), down = snap(upper - step);
        candidate = above == nullptr ? up : below == nullptr ? down : snap(0.5 * (lower + upper));
    }
    return candidate;
}

double LoudnessTargetSearch::proposeWithoutLinear() const
{
    // Every render lies beyond the knee: loudness = ceiling - S pi/2 + S atan((drive - knee) / S),
    // which climbs to the ceiling. One render places the knee for the guessed S; two set both.
    auto kneeFor = [this](const Render& r, double s)
    {
        const double angle = (r.lufs - ceiling) / s + halfPi; // atan((drive - knee) / S)
        return r.driveDb - s * std::tan(std::clamp(angle, -halfPi + 1.0e-6, halfPi - 1.0e-6));
    };
    std::vector<const Render*> byCloseness;
    for (const auto& r : done)
        byCloseness.push_back(&r);
    std::sort(byCloseness.begin(), byCloseness.end(),
              [this](const Render* a, const Render* b)
              { return std::abs(a->lufs - target) < std::abs(b->lufs - target); });

    double softness = peakToLoudnessGuess / halfPi;
    const Render& nearest = *byCloseness[0];
    if (byCloseness.size() >= 3)
    {
        // Near the target the chord through the two closest renders follows the curve best.
        const Render& other = *byCloseness[1];
        if (std::abs(other.driveDb - nearest.driveDb) >= 0.5 * step && other.lufs != nearest.lufs)
            return secantRoot(nearest, other, target);
    }
    if (byCloseness.size() >= 2 && std::abs(byCloseness[1]->driveDb - nearest.driveDb) >= 0.5 * step)
    {
        const Render& other = *byCloseness[1];
        double bestMiss = 1.0e9;
        constexpr int candidates = 400;
        for (int i = 0; i < candidates; ++i)
        {
            const double s = 0.3 * std::pow(200.0, (double)i / (candidates - 1)); // 0.3 to 60 dB
            if (nearest.lufs >= ceiling || other.lufs >= ceiling)
                break;
            const double k = kneeFor(nearest, s);
            const double model = ceiling - s * halfPi + s * std::atan((other.driveDb - k) / s);
            const double miss = std::abs(model - other.lufs);
            if (miss < bestMiss)
            {
                bestMiss = miss;
                softness = s;
            }
        }
    }
    if (!(nearest.lufs < ceiling) || !(target < ceiling))
        return target > nearest.lufs ? maxDrive : nearest.driveDb - (nearest.lufs - target);
    const double knee = kneeFor(nearest, softness);
    const double angle = (target - ceiling) / softness + halfPi;
    if (angle <= 0.0) // below the knee's loudness: linear there
        return knee + (target - (ceiling - softness * halfPi));
    return knee + softness * std::tan(std::min(angle, halfPi - 1.0e-6));
}
