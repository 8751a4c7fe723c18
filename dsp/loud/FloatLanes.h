#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>

/** Eight floats handled as one vector value: one AVX register in the x86-64-v3 clones,
    two SSE registers in the baseline build. Used by the true-peak probe (eight frames
    per vector) and the limiter's band-limiting wavefront (four sections of both
    channels per vector).

    The helpers take and return vectors through references only, so no vector value
    crosses a call boundary (whose ABI would differ between the clones). They are forced
    inline so that they are compiled into each clone of the function calling them.
    Compilers without vector extensions get a plain array with the same operations. */
namespace floatlanes
{
constexpr int width = 8;

#if defined(__clang__) || (defined(__GNUC__) && __GNUC__ >= 12)
#define FLOATLANES_INLINE inline __attribute__((always_inline))
#define FLOATLANES_UNROLL _Pragma("GCC unroll 8")

typedef float Lanes __attribute__((vector_size(width * sizeof(float))));
typedef int LaneBits __attribute__((vector_size(width * sizeof(float))));

/** m = max(m, |v|) in every lane. */
FLOATLANES_INLINE void raiseToMagnitude(Lanes& m, const Lanes& v) noexcept
{
    LaneBits bits;
    std::memcpy(&bits, &v, sizeof(bits));
    bits &= 0x7fffffff;
    Lanes a;
    std::memcpy(&a, &bits, sizeof(a));
    m = m < a ? a : m;
}

/** Each half moves up by one lane: out = {in[0], y[0], y[1], y[2], in[4], y[4], y[5], y[6]}
    where in holds what enters the two halves at lanes 3 and 7. */
FLOATLANES_INLINE void shiftHalvesUp(Lanes& out, const Lanes& y, const Lanes& in) noexcept
{
    out = __builtin_shufflevector(y, in, 11, 0, 1, 2, 15, 4, 5, 6);
}
#else
#define FLOATLANES_INLINE inline
#define FLOATLANES_UNROLL

struct Lanes
{
    float v[width];

    float operator[](int j) const noexcept { return v[j]; }
    Lanes& operator+=(const Lanes& o) noexcept
    {
        for (int j = 0; j < width; ++j)
            v[j] += o.v[j];
        return *this;
    }
    friend Lanes operator+(Lanes a, const Lanes& b) noexcept { return a += b; }
    friend Lanes operator-(Lanes a, const Lanes& b) noexcept
    {
        for (int j = 0; j < width; ++j)
            a.v[j] -= b.v[j];
        return a;
    }
    friend Lanes operator*(Lanes a, const Lanes& b) noexcept
    {
        for (int j = 0; j < width; ++j)
            a.v[j] *= b.v[j];
        return a;
    }
};

inline void raiseToMagnitude(Lanes& m, const Lanes& v) noexcept
{
    for (int j = 0; j < width; ++j)
        m.v[j] = std::max(m.v[j], std::fabs(v.v[j]));
}

inline void shiftHalvesUp(Lanes& out, const Lanes& y, const Lanes& in) noexcept
{
    out = Lanes{{in.v[3], y.v[0], y.v[1], y.v[2], in.v[7], y.v[4], y.v[5], y.v[6]}};
}
#endif

/** Eight consecutive floats from p (any alignment). */
FLOATLANES_INLINE void load(Lanes& v, const float* p) noexcept
{
    std::memcpy(&v, p, sizeof(v));
}

/** Eight consecutive floats to p (any alignment). */
FLOATLANES_INLINE void store(float* p, const Lanes& v) noexcept
{
    std::memcpy(p, &v, sizeof(v));
}
} // namespace floatlanes
