#pragma once

#include <algorithm>
#include <cmath>

/** Small helpers shared by the BUS dynamics stages (GLUE and DENSITY). */
namespace dynamics
{
/** The rate a stage designs its coefficients for: the host rate when it is usable, else 48 kHz. */
inline double effectiveRate(double sampleRate) noexcept
{
    return (std::isfinite(sampleRate) && sampleRate >= 8000.0) ? sampleRate : 48000.0;
}

/** One-pole smoothing coefficient for a time constant in seconds: e += (x - e) * c. */
inline float onePoleCoefficient(double timeConstant, double rate) noexcept
{
    return (float)(1.0 - std::exp(-1.0 / (timeConstant * rate)));
}

/** Knob value in percent to an amount in [0, 1]; a non-finite value counts as the middle. */
inline float amountFromPercent(float percent) noexcept
{
    if (!std::isfinite(percent))
        return 0.5f;
    return std::clamp(percent * 0.01f, 0.0f, 1.0f);
}

/** Level above threshold (dB) through a 6 dB soft knee. */
inline float softKnee(float over) noexcept
{
    if (over <= -3.0f)
        return 0.0f;
    if (over >= 3.0f)
        return over;
    return (over + 3.0f) * (over + 3.0f) / 12.0f;
}

inline float powerToDb(float power) noexcept
{
    return 10.0f * std::log10(std::max(power, 1.0e-12f));
}

/** Gain of a reduction in dB (positive = quieter); a reduction of 100 dB or more is silence. */
inline float reductionToGain(float reductionDb) noexcept
{
    return reductionDb >= 100.0f ? 0.0f : std::pow(10.0f, -reductionDb / 20.0f);
}
} // namespace dynamics
