#pragma once

#include <cmath>
#include <cstring>

/** For the per-chunk helpers of a function marked MIREL_VECTOR_CLONES: inlined into each clone
    so that they are compiled for its instruction set too.
    MIREL_ALWAYS_INLINE_LAMBDA does the same for a lambda: [&](float x) MIREL_ALWAYS_INLINE_LAMBDA { ... }. */
#if defined(__GNUC__) || defined(__clang__)
#define MIREL_ALWAYS_INLINE inline __attribute__((always_inline))
#define MIREL_ALWAYS_INLINE_LAMBDA __attribute__((always_inline))
#else
#define MIREL_ALWAYS_INLINE inline
#define MIREL_ALWAYS_INLINE_LAMBDA
#endif

/** Small fixed-width vectors for running parallel filter lanes (left and right, or the bands
    of a filter bank) and short runs of samples with plain element-wise arithmetic. These are
    the vector extensions of GCC and Clang: in the baseline build they map onto SSE2 registers
    (a 32-byte vector becomes two), in the x86-64-v3 clone of a function onto AVX registers.

    Vectors wider than 16 bytes are passed by reference only (passing them by value would
    depend on the instruction set the caller was compiled for). */
namespace lanes
{
using Double2 = double __attribute__((vector_size(16)));
using Double4 = double __attribute__((vector_size(32)));
using Float4 = float __attribute__((vector_size(16)));
using Int4 = int __attribute__((vector_size(16)));
using Long4 = long long __attribute__((vector_size(32)));

/** Every lane set to x. */
template <typename Vector, typename Scalar> inline void splat(Vector& v, Scalar x) noexcept
{
    for (int k = 0; k < (int)(sizeof(Vector) / sizeof(Scalar)); ++k)
        v[k] = x;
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
    for (int k = 0; k < (int)(sizeof(Vector) / sizeof(v[0])); ++k)
        v[k] = std::sqrt(v[k]);
}
} // namespace lanes
