#pragma once

#include "dsp/common/SvfSection.h"

/** Several trapezoidal state-variable sections side by side, each with its own coefficients
    and state, stepped together: lane k of the input runs through section k. Vector is one of
    the lane vectors of dsp/simd/Vectors.h; each lane steps as SvfSection::process does (the
    same mirel::filtersteps::svf). */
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
        mirel::filtersteps::svf(x, x, band, ic1, ic2, a1, a2, a3);
    }

    /** Replaces x by the high-pass output. */
    void processHigh(Vector& x) noexcept
    {
        Vector low, band;
        mirel::filtersteps::svf(x, low, band, ic1, ic2, a1, a2, a3);
        mirel::filtersteps::svfHigh(x, low, band, k, x);
    }
};
