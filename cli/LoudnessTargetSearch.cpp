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
        const double gain = target - offset - knee; // loudness wanted above the knee's
        if (gain <= 0.0)
            candidate = target - offset;
        else
        {
            double softness = typicalSoftness;
            const Render* calibration = nullptr;
            for (const auto& r : done)
            {
                const double g = r.lufs - offset - knee, over = r.driveDb - knee;
                if (!r.linear && over > 0.0 && g > 0.0 && g < over &&
                    (calibration == nullptr ||
                     std::abs(r.lufs - target) < std::abs(calibration->lufs - target)))
                    calibration = &r;
            }
            if (calibration != nullptr)
                softness = softnessFor(calibration->lufs - offset - knee, calibration->driveDb - knee);
            candidate = gain >= softness * halfPi * (1.0 - 1.0e-9)
                            ? maxDrive
                            : knee + softness * std::tan(gain / softness);
        }
    }
    else if (below != nullptr && above != nullptr)
        candidate = secantRoot(*below, *above, target);
    else
    {
        // All on one side, and beyond the knee: step along the slope the renders show.
        const Render* nearest = &best();
        const Render* other = nullptr;
        for (const auto& r : done)
            if (&r != nearest && std::abs(r.driveDb - nearest->driveDb) >= 0.5 * step &&
                (other == nullptr || std::abs(r.lufs - target) < std::abs(other->lufs - target)))
                other = &r;
        double slope = target > nearest->lufs ? 0.5 : 1.0;
        if (other != nullptr)
            slope =
                std::clamp((nearest->lufs - other->lufs) / (nearest->driveDb - other->driveDb), 0.05, 1.0);
        candidate = nearest->driveDb + (target - nearest->lufs) / slope;
    }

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
