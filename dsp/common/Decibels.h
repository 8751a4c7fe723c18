#pragma once

#include <cmath>

namespace mirel
{
/** 10^(dB / 20), and exactly 0 at -100 dB or lower. */
inline float decibelsToGain(float db) noexcept
{
    return db <= -100.0f ? 0.0f : std::pow(10.0f, db * 0.05f);
}
} // namespace mirel
