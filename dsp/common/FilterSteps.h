#pragma once

#include "dsp/simd/Vectors.h"

/** The one step of each recursive filter the stages run, written once for every lane type:
    T is a plain double or float (one section) or a vector of dsp/simd (several sections side
    by side, lane k of the input through section k). The coefficients C are of T, or plain
    numbers where all lanes share one design. Every type goes through the same operations in
    the same order, so a lane of a vector computes exactly what the plain type computes for
    that lane's section. Values go in and out by reference (dsp/simd/Vectors.h). */
namespace mirel::filtersteps
{
/** Second-order section in transposed direct form II, normalised so that a0 = 1: y from x
    (y may be x). */
template <typename T, typename C>
MIREL_ALWAYS_INLINE void biquad(const T& x, T& y, T& s1, T& s2, const C& b0, const C& b1, const C& b2,
                                const C& a1, const C& a2) noexcept
{
    const T out = b0 * x + s1;
    s1 = b1 * x - a1 * out + s2;
    s2 = b2 * x - a2 * out;
    y = out;
}

/** Trapezoidal state-variable section (coefficients a1 = 1 / (1 + g (g + k)), a2 = g a1,
    a3 = g a2 for g = tan(pi f / rate) and damping k): the low-pass and band-pass outputs of x
    (either may be x). */
template <typename T, typename C>
MIREL_ALWAYS_INLINE void svf(const T& x, T& low, T& band, T& ic1, T& ic2, const C& a1, const C& a2,
                             const C& a3) noexcept
{
    const T e = x - ic2;
    const T bandOut = a1 * ic1 + a2 * e;
    const T lowOut = ic2 + a2 * ic1 + a3 * e;
    ic1 = 2.0 * bandOut - ic1;
    ic2 = 2.0 * lowOut - ic2;
    low = lowOut;
    band = bandOut;
}

/** The state-variable section's high-pass output, from its input and the step's outputs. */
template <typename T, typename C>
MIREL_ALWAYS_INLINE void svfHigh(const T& x, const T& low, const T& band, const C& k, T& high) noexcept
{
    high = x - k * band - low;
}
} // namespace mirel::filtersteps
