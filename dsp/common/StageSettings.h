#pragma once

#include <algorithm>
#include <cmath>

/** What the BUS stages derive from the host rate and their knobs when they are prepared or
    given new settings. */
namespace mirel::stagesettings
{
/** The rate a stage designs its coefficients for: the host rate when it is usable, else 48 kHz. */
inline double effectiveRate(double sampleRate) noexcept
{
    return (std::isfinite(sampleRate) && sampleRate >= 8000.0) ? sampleRate : 48000.0;
}

/** One-pole smoothing coefficient for a time constant in seconds: e += (x - e) * c. */
inline double onePoleCoefficient(double seconds, double rate) noexcept
{
    return 1.0 - std::exp(-1.0 / (seconds * rate));
}

/** A stage amount held to [0, 1]; a value that is not a number gives ifNotFinite. */
template <typename Amount> inline Amount amountWithin(Amount amount, Amount ifNotFinite) noexcept
{
    return std::isfinite(amount) ? std::clamp(amount, Amount(0), Amount(1)) : ifNotFinite;
}

/** Samples between the control updates of the tone stages: about 3000 updates a second. */
inline int controlHop(double rate) noexcept
{
    return std::max(1, (int)std::lround(rate / 3000.0));
}
} // namespace mirel::stagesettings
