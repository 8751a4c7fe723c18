#pragma once

#include <cstdint>

namespace mirel::nolt
{
/** The 32-bit linear congruential generator behind the star fields and the grain.
    Seeded with a constant, it gives the same sequence on every render, so a cached
    background re-rendered at another size or scale shows the same pattern. */
struct Lcg
{
    explicit Lcg(uint32_t seed) noexcept : state(seed) {}

    /** Advances once and returns the top 24 bits of the state as a value in [0, 1). */
    float next() noexcept
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) * (1.0f / 16777216.0f);
    }

    uint32_t state;
};
} // namespace mirel::nolt
