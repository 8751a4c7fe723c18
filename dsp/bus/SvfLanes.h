#pragma once

#include "dsp/bus/SvfSection.h"

/** Several trapezoidal state-variable sections side by side, each with its own coefficients
    and state, stepped together: lane k of the input runs through section k. Vector is one of
    the lane vectors of dsp/simd/Vectors.h. The arithmetic per lane is exactly that of SvfSection::process. */
template <typename Vector> struct SvfLanes
{
    Vector a1{}, a2{}, a3{}, k{};
    Vector ic1{}, ic2{};

    /** Takes the coefficients of section for one lane and clears that lane's state. */
    void setLane(int lane, const SvfSection& section) noexcept
    {
        a1[lane] = section.a1;
        a2[lane] = section.a2;
        a3[lane] = section.a3;
        k[lane] = section.k;
        ic1[lane] = ic2[lane] = 0.0;
    }

    void reset() noexcept { ic1 = ic2 = Vector{}; }

    /** Replaces x by the low-pass output. */
    void processLow(Vector& x) noexcept
    {
        Vector band;
        step(x, band, x);
    }

    /** Replaces x by the high-pass output. */
    void processHigh(Vector& x) noexcept
    {
        Vector band, low;
        step(x, band, low);
        x = x - k * band - low;
    }

private:
    void step(const Vector& x, Vector& band, Vector& low) noexcept
    {
        const Vector e = x - ic2;
        band = a1 * ic1 + a2 * e;
        const Vector newLow = ic2 + a2 * ic1 + a3 * e;
        ic1 = 2.0 * band - ic1;
        ic2 = 2.0 * newLow - ic2;
        low = newLow;
    }
};
