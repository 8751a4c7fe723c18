#pragma once

#include "dsp/bus/Biquad.h"

/** Several biquads side by side, each with its own coefficients and state, stepped together:
    lane k of the input runs through section k. Vector is one of the lane vectors of Lanes.h.
    The arithmetic per lane is exactly that of Biquad::process. */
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
    void process(Vector& x) noexcept
    {
        const Vector y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        x = y;
    }
};
