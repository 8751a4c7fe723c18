#pragma once

#include "dsp/simd/Vectors.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi" // the lanes only pass between inlined functions

/** Clipping curve shared by the band clips and the final clip: the identity up to
    the knee, then a rational tanh approximant that bends into the ceiling and
    reaches it exactly from t = 4.97 on. Single precision, no transcendental call.

    Written with the selects of dsp/simd/Vectors.h instead of branches, for a float or for
    eight float lanes: every path is computed and the one that applies is kept (a lane that
    takes another path may hold an infinity or NaN in between, which is discarded). Forced
    inline, so float lanes never cross a call by value. */
template <typename T> MIREL_ALWAYS_INLINE T softClipCurve(T x, T knee, T ceiling) noexcept
{
    namespace L = mirel::simd;
    const T a = L::abs(x);
    const T d = L::max(ceiling - knee, L::filled<T>(1.0e-9f));
    const T t = (a - knee) / d;

    // [7/6] Pade approximant of tanh(t).
    const T u = t * t;
    const T num = t * (((u + 378.0f) * u + 17325.0f) * u + 135135.0f);
    const T den = ((28.0f * u + 3150.0f) * u + 62370.0f) * u + 135135.0f;
    const T one = L::filled<T>(1.0f);
    const T s = L::select(t < 4.97f, L::min(one, num / den), one);

    const T bent = L::copySign(knee + d * s, x);
    return L::select(a <= knee, x, bent);
}

inline float softClip(float x, float knee, float ceiling) noexcept
{
    return softClipCurve(x, knee, ceiling);
}

#pragma GCC diagnostic pop
