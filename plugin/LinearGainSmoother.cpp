#include "plugin/LinearGainSmoother.h"

#include <cfloat>
#include <cmath>

namespace
{
bool approximatelyEqual(float a, float b) noexcept
{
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
    if (approximatelyEqual(value, target))
        return;

    if (rampLength <= 0)
    {
        setCurrentAndTargetValue(value);
        return;
    }

    target = value;
    countdown = rampLength;
    step = (target - current) / (float)rampLength;
}

float LinearGainSmoother::getNextValue() noexcept
{
    if (countdown <= 0)
        return target;

    if (--countdown == 0)
        current = target;
    else
        current += step;

    return current;
}
