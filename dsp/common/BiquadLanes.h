#pragma once

#include "dsp/common/Biquad.h"
#include "dsp/simd/Vectors.h"

/** Several biquads side by side, each with its own coefficients and state, stepped together:
    lane k of the input runs through section k. Vector is one of the lane vectors of
    dsp/simd/Vectors.h; each lane steps as Biquad::process does (the same mirel::filtersteps::biquad). */
template <typename Vector> struct BiquadLanes
{
    Vector b0{}, b1{}, b2{}, a1{}, a2{};
    Vector s1{}, s2{};

    /** Takes the coefficients of design for one lane and clears that lane's state. */
    void setLane(int lane, const Biquad& design) noexcept
    {
        b0[lane] = design.b0;
        b1[lane] = design.b1;
        b2[lane] = design.b2;
        a1[lane] = design.a1;
        a2[lane] = design.a2;
        s1[lane] = s2[lane] = 0.0;
    }

    void reset() noexcept { s1 = s2 = Vector{}; }

    /** Transposed direct form II, in place. */
    void process(Vector& x) noexcept { mirel::filtersteps::biquad(x, x, s1, s2, b0, b1, b2, a1, a2); }
};

/** Two pairs of lanes as one set of four (lanes of a, then of b), coefficients and state. */
inline void joinLanes(const BiquadLanes<mirel::simd::Double2>& a, const BiquadLanes<mirel::simd::Double2>& b,
                      BiquadLanes<mirel::simd::Double4>& joined) noexcept
{
    const auto join = [](const mirel::simd::Double2& x, const mirel::simd::Double2& y,
                         mirel::simd::Double4& xy) {
        xy = mirel::simd::Double4{x[0], x[1], y[0], y[1]};
    };
    join(a.b0, b.b0, joined.b0);
    join(a.b1, b.b1, joined.b1);
    join(a.b2, b.b2, joined.b2);
    join(a.a1, b.a1, joined.a1);
    join(a.a2, b.a2, joined.a2);
    join(a.s1, b.s1, joined.s1);
    join(a.s2, b.s2, joined.s2);
}

/** The states of a joined set back into its two pairs (the coefficients are theirs already). */
inline void splitLanes(const BiquadLanes<mirel::simd::Double4>& joined, BiquadLanes<mirel::simd::Double2>& a,
                       BiquadLanes<mirel::simd::Double2>& b) noexcept
{
    a.s1 = mirel::simd::Double2{joined.s1[0], joined.s1[1]};
    a.s2 = mirel::simd::Double2{joined.s2[0], joined.s2[1]};
    b.s1 = mirel::simd::Double2{joined.s1[2], joined.s1[3]};
    b.s2 = mirel::simd::Double2{joined.s2[2], joined.s2[3]};
}
