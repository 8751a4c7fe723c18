#pragma once

#include <algorithm>
#include <cmath>

/** Clipping curve shared by the band clips and the final clip: the identity up to
    the knee, then a rational tanh approximant that bends into the ceiling and
    reaches it exactly from t = 4.97 on. Single precision, no transcendental call. */
inline float softClip(float x, float knee, float ceiling) noexcept
{
    const float a = std::fabs(x);
    if (a <= knee)
        return x;

    const float d = std::max(ceiling - knee, 1.0e-9f);
    const float t = (a - knee) / d;

    float s = 1.0f;
    if (t < 4.97f)
    {
        // [7/6] Pade approximant of tanh(t).
        const float u = t * t;
        const float num = t * (((u + 378.0f) * u + 17325.0f) * u + 135135.0f);
        const float den = ((28.0f * u + 3150.0f) * u + 62370.0f) * u + 135135.0f;
        s = std::min(1.0f, num / den);
    }

    return std::copysign(knee + d * s, x);
}
