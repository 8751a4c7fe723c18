/*
 * Ramps a gain linearly to its target and multiplies both channels by it; until reset sets a ramp
 * length, new targets apply at once.
 */
#include "plugin/LinearGainSmoother.h"

#include <cfloat>
#include <cmath>

namespace
{
bool approximatelyEqual(float a, float b) noexcept
{
    // Two equal infinities would subtract to NaN, so non-finite values are compared directly.
    if (!(std::isfinite(a) && std::isfinite(b)))
        return a == b;
    const float diff = std::fabs(a - b);
    return diff <= FLT_MIN || diff <= std::fmax(std::fabs(a), std::fabs(b)) * FLT_EPSILON;
}
} // namespace

void LinearGainSmoother::reset(double sampleRate, double rampSeconds) noexcept
{
    rampLength = (int)std::floor(rampSeconds * sampleRate);
    current = target;
    countdown = 0;
}

void LinearGainSmoother::setCurrentAndTargetValue(float value) noexcept
{
    current = target = value;
    countdown = 0;
}

void LinearGainSmoother::setTargetValue(float value) noexcept
{
    // Callers repeat an unchanged target every block; restarting the countdown each time would
    // stretch the ramp.
    if (approximatelyEqual(value, target))
        return;

    if (rampLength <= 0)
    {
        setCurrentAndTargetValue(value);
        return;
    }

    target = value;
    countdown = rampLength;
    // Starting from current avoids a jump when retargeted mid-ramp: 1.0 to 0.5 over 2400 frames
    // steps by about -0.000208.
    step = (target - current) / (float)rampLength;
}

void LinearGainSmoother::applyTo(float* left, float* right, int numSamples) noexcept
{
    // The ramp advances frame by frame; once it has ended the gain is constant, and a gain
    // of exactly 1 leaves the samples as they are.
    int i = 0;
    for (; i < numSamples && countdown > 0; ++i)
    {
        const float g = getNextValue();
        left[i] *= g;
        right[i] *= g;
    }

    if (i == numSamples || target == 1.0f)
        return;

    // With countdown at 0, current already equals target.
    const float g = target;
    for (; i < numSamples; ++i)
    {
        left[i] *= g;
        right[i] *= g;
    }
}
