#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi" // the lanes only pass between inlined functions
#endif

/** Bounds and selects written for plain floats and, with GCC or Clang, for eight float
    lanes, so that the clipping curve below has one formula for single samples and for
    loops vectorised across time. */
namespace cliplanes
{
inline float splat(float, float v) noexcept
{
    return v;
}
inline float abs(float x) noexcept
{
    return std::fabs(x);
}
inline float min(float a, float b) noexcept
{
    return std::min(a, b);
}
inline float max(float a, float b) noexcept
{
    return std::max(a, b);
}
inline float select(bool condition, float a, float b) noexcept
{
    return condition ? a : b;
}
inline float copySign(float magnitude, float sign) noexcept
{
    return std::copysign(magnitude, sign);
}
inline bool anyLane(bool condition) noexcept
{
    return condition;
}

#if defined(__GNUC__)
#define MIREL_FLOAT_LANES 1
typedef float Float8 __attribute__((vector_size(32)));
typedef int Int8 __attribute__((vector_size(32)));

inline Float8 splat(Float8, float v) noexcept
{
    return Float8{v, v, v, v, v, v, v, v};
}
inline Float8 select(Int8 condition, Float8 a, Float8 b) noexcept
{
    return condition ? a : b;
}
inline Float8 abs(Float8 x) noexcept
{
    return (Float8)((Int8)x & 0x7fffffff);
}
inline Float8 min(Float8 a, Float8 b) noexcept
{
    return select(b < a, b, a); // as std::min
}
inline Float8 max(Float8 a, Float8 b) noexcept
{
    return select(a < b, b, a); // as std::max
}
inline Float8 copySign(Float8 magnitude, Float8 sign) noexcept
{
    const Int8 signBit = (Int8)splat(Float8{}, -0.0f);
    return (Float8)(((Int8)magnitude & ~signBit) | ((Int8)sign & signBit));
}
/** Whether the condition holds in any lane. */
inline bool anyLane(Int8 condition) noexcept
{
    unsigned long long words[4];
    static_assert(sizeof(words) == sizeof(condition));
    std::memcpy(words, &condition, sizeof(words));
    return (words[0] | words[1] | words[2] | words[3]) != 0;
}
#endif
} // namespace cliplanes

/** Clipping curve shared by the band clips and the final clip: the identity up to
    the knee, then a rational tanh approximant that bends into the ceiling and
    reaches it exactly from t = 4.97 on. Single precision, no transcendental call.

    Written with selects instead of branches, for a float or for float lanes: every
    path is computed and the one that applies is kept (a lane that takes another path
    may hold an infinity or NaN in between, which is discarded). */
template <typename T> inline T softClipCurve(T x, T knee, T ceiling) noexcept
{
    namespace L = cliplanes;
    const T a = L::abs(x);
    const T d = L::max(ceiling - knee, L::splat(x, 1.0e-9f));
    const T t = (a - knee) / d;

    // [7/6] Pade approximant of tanh(t).
    const T u = t * t;
    const T num = t * (((u + 378.0f) * u + 17325.0f) * u + 135135.0f);
    const T den = ((28.0f * u + 3150.0f) * u + 62370.0f) * u + 135135.0f;
    const T one = L::splat(x, 1.0f);
    const T s = L::select(t < 4.97f, L::min(one, num / den), one);

    const T bent = L::copySign(knee + d * s, x);
    return L::select(a <= knee, x, bent);
}

inline float softClip(float x, float knee, float ceiling) noexcept
{
    return softClipCurve(x, knee, ceiling);
}

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
