#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>

/** For the per-chunk helpers of a function marked MIREL_VECTOR_CLONES: inlined into each clone
    so that they are compiled for its instruction set too.
    MIREL_ALWAYS_INLINE_LAMBDA does the same for a lambda: [&](float x) MIREL_ALWAYS_INLINE_LAMBDA { ... }.
    MIREL_UNROLL(n) asks for the loop that follows to be unrolled n times. */
#define MIREL_ALWAYS_INLINE inline __attribute__((always_inline))
#define MIREL_ALWAYS_INLINE_LAMBDA __attribute__((always_inline))
#define MIREL_PRAGMA(text) _Pragma(#text)
#define MIREL_UNROLL(count) MIREL_PRAGMA(GCC unroll count)

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi" // wide vectors pass by value between forced-inline helpers only

/** Small fixed-width vectors for running parallel filter lanes (left and right, or the bands
    of a filter bank) and short runs of samples with plain element-wise arithmetic. These are
    the vector extensions of GCC and Clang: in the baseline build they map onto SSE2 registers
    (a 32-byte vector becomes two), in the x86-64-v3 clone of a function onto AVX registers.

    A vector wider than 16 bytes crosses a call only by reference: passed by value, its
    registers would depend on the instruction set the caller was compiled for, and a clone
    calling a baseline helper would hand it over in the wrong place (dsp/VectorClones.h). The
    helpers below that take or return vectors by value are forced inline, so no call remains;
    a file that calls them says so by silencing GCC's note on that ABI (-Wpsabi).

    The bounds and selects (abs, min, max, select, copySign, anyLane) come for a plain float
    as well as for float lanes, so that one formula serves single samples and loops vectorised
    across time (see softClipCurve). */
namespace mirel::simd
{
using Double2 = double __attribute__((vector_size(16)));
using Double4 = double __attribute__((vector_size(32)));
using Float4 = float __attribute__((vector_size(16)));
using Float8 = float __attribute__((vector_size(32)));
using Int4 = int __attribute__((vector_size(16)));
using Int8 = int __attribute__((vector_size(32)));
using Long2 = long long __attribute__((vector_size(16)));
using Long4 = long long __attribute__((vector_size(32)));

/** Number of lanes of a vector type (1 for a plain number). */
template <typename Vector> inline constexpr int laneCount = (int)(sizeof(Vector) / sizeof(Vector{}[0]));
template <> inline constexpr int laneCount<float> = 1;
template <> inline constexpr int laneCount<double> = 1;

/** Every lane set to x. */
template <typename Vector, typename Scalar> inline void splat(Vector& v, Scalar x) noexcept
{
    for (int k = 0; k < (int)(sizeof(Vector) / sizeof(Scalar)); ++k)
        v[k] = x;
}

/** A T (a plain float or eight float lanes) with every lane set to x. */
template <typename T> T filled(float x) noexcept;
template <> MIREL_ALWAYS_INLINE float filled<float>(float x) noexcept
{
    return x;
}
template <> MIREL_ALWAYS_INLINE Float8 filled<Float8>(float x) noexcept
{
    return Float8{x, x, x, x, x, x, x, x};
}

/** The bits of a vector as a vector of another type of the same size. */
template <typename To, typename From> inline void bitCast(const From& from, To& to) noexcept
{
    static_assert(sizeof(To) == sizeof(From), "sizes differ");
    std::memcpy(&to, &from, sizeof(To));
}

/** Square root of every lane, in place. */
template <typename Vector> inline void sqrtInPlace(Vector& v) noexcept
{
    for (int k = 0; k < laneCount<Vector>; ++k)
        v[k] = std::sqrt(v[k]);
}

/** laneCount consecutive values from p (any alignment). */
template <typename Vector, typename Scalar> MIREL_ALWAYS_INLINE void load(Vector& v, const Scalar* p) noexcept
{
    static_assert(sizeof(Vector) == laneCount<Vector> * sizeof(Scalar), "element types differ");
    std::memcpy(&v, p, sizeof(v));
}

/** laneCount consecutive values to p (any alignment). */
template <typename Vector, typename Scalar>
MIREL_ALWAYS_INLINE void store(Scalar* p, const Vector& v) noexcept
{
    static_assert(sizeof(Vector) == laneCount<Vector> * sizeof(Scalar), "element types differ");
    std::memcpy(p, &v, sizeof(v));
}

#if defined(__clang__) || __GNUC__ >= 12
/** {a[i0], a[i1], ...} where indices from laneCount on pick b[i - laneCount]. */
template <int... i, typename Vector>
MIREL_ALWAYS_INLINE Vector shuffle(const Vector& a, const Vector& b) noexcept
{
    static_assert(sizeof...(i) == laneCount<Vector>, "one index per lane");
    return __builtin_shufflevector(a, b, i...);
}
#else
template <typename Vector> struct ShuffleMask;
template <> struct ShuffleMask<Float4>
{
    using Type = Int4;
};
template <> struct ShuffleMask<Float8>
{
    using Type = Int8;
};
template <> struct ShuffleMask<Double2>
{
    using Type = Long2;
};
template <> struct ShuffleMask<Double4>
{
    using Type = Long4;
};

template <int... i, typename Vector>
MIREL_ALWAYS_INLINE Vector shuffle(const Vector& a, const Vector& b) noexcept
{
    static_assert(sizeof...(i) == laneCount<Vector>, "one index per lane");
    return __builtin_shuffle(a, b, typename ShuffleMask<Vector>::Type{i...});
}
#endif

/** {low lanes, high lanes}: two vectors of four floats as one of eight. */
MIREL_ALWAYS_INLINE void join(const Float4& low, const Float4& high, Float8& joined) noexcept
{
#if defined(__clang__) || __GNUC__ >= 12
    joined = __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
#else
    joined = Float8{low[0], low[1], low[2], low[3], high[0], high[1], high[2], high[3]};
#endif
}

// Bounds and selects, for a plain float.

MIREL_ALWAYS_INLINE float abs(float x) noexcept
{
    return std::fabs(x);
}
MIREL_ALWAYS_INLINE float min(float a, float b) noexcept
{
    return std::min(a, b);
}
MIREL_ALWAYS_INLINE float max(float a, float b) noexcept
{
    return std::max(a, b);
}
MIREL_ALWAYS_INLINE float select(bool condition, float a, float b) noexcept
{
    return condition ? a : b;
}
MIREL_ALWAYS_INLINE float copySign(float magnitude, float sign) noexcept
{
    return std::copysign(magnitude, sign);
}
MIREL_ALWAYS_INLINE bool anyLane(bool condition) noexcept
{
    return condition;
}

// The same for eight float lanes, lane by lane.

MIREL_ALWAYS_INLINE Float8 select(Int8 condition, Float8 a, Float8 b) noexcept
{
    return condition ? a : b;
}
MIREL_ALWAYS_INLINE Float8 abs(Float8 x) noexcept
{
    return (Float8)((Int8)x & 0x7fffffff);
}
MIREL_ALWAYS_INLINE Float8 min(Float8 a, Float8 b) noexcept
{
    return select(b < a, b, a); // as std::min
}
MIREL_ALWAYS_INLINE Float8 max(Float8 a, Float8 b) noexcept
{
    return select(a < b, b, a); // as std::max
}
MIREL_ALWAYS_INLINE Float8 copySign(Float8 magnitude, Float8 sign) noexcept
{
    const Int8 signBit = (Int8)filled<Float8>(-0.0f);
    return (Float8)(((Int8)magnitude & ~signBit) | ((Int8)sign & signBit));
}
/** Whether the condition holds in any lane. */
MIREL_ALWAYS_INLINE bool anyLane(Int8 condition) noexcept
{
    unsigned long long words[4];
    static_assert(sizeof(words) == sizeof(condition));
    std::memcpy(words, &condition, sizeof(words));
    return (words[0] | words[1] | words[2] | words[3]) != 0;
}
} // namespace mirel::simd

#pragma GCC diagnostic pop
