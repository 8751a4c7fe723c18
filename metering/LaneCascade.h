#pragma once

#include "dsp/common/FilterSteps.h"

#include <cstddef>

/** Two stages of biquads run side by side as the lanes of vector operations, each section in
    transposed direct form II in float (mirel::filtersteps::biquad), the second stage fed by the first
    lane for lane.

    The stages hold the coefficients and states between calls. A kernel builds a cascade for
    the span of its loop: it copies the states in, so that they stay in registers from frame
    to frame, and store() writes them back. */
template <std::size_t lanes> class LaneCascade
{
public:
    /** One stage: the coefficients and states of its sections, lane by lane. A lane left at
        zero except b0 = 1 passes its input through. */
    struct Stage
    {
        float b0[lanes] = {}, b1[lanes] = {}, b2[lanes] = {}, a1[lanes] = {}, a2[lanes] = {};
        float s1[lanes] = {}, s2[lanes] = {};

        /** Puts a section with the coefficients of filter (b0, b1, b2, a1, a2; a0 = 1) and the
            given states in one lane. */
        template <typename Filter>
        void setLane(int lane, const Filter& filter, float state1, float state2) noexcept
        {
            b0[lane] = filter.b0;
            b1[lane] = filter.b1;
            b2[lane] = filter.b2;
            a1[lane] = filter.a1;
            a2[lane] = filter.a2;
            s1[lane] = state1;
            s2[lane] = state2;
        }
    };

    LaneCascade(const Stage& first, const Stage& second) noexcept
    {
        for (std::size_t k = 0; k < lanes; ++k)
        {
            f1[k] = first.s1[k];
            f2[k] = first.s2[k];
            g1[k] = second.s1[k];
            g2[k] = second.s2[k];
        }
    }

    /** Filters one frame: x[k] through lane k of both stages into y[k]. */
    void process(const Stage& first, const Stage& second, const float (&x)[lanes], float (&y)[lanes]) noexcept
    {
        for (std::size_t k = 0; k < lanes; ++k)
        {
            float u;
            mirel::filtersteps::biquad(x[k], u, f1[k], f2[k], first.b0[k], first.b1[k], first.b2[k],
                                       first.a1[k], first.a2[k]);
            mirel::filtersteps::biquad(u, y[k], g1[k], g2[k], second.b0[k], second.b1[k], second.b2[k],
                                       second.a1[k], second.a2[k]);
        }
    }

    /** Writes the states back into the stages. */
    void store(Stage& first, Stage& second) const noexcept
    {
        for (std::size_t k = 0; k < lanes; ++k)
        {
            first.s1[k] = f1[k];
            first.s2[k] = f2[k];
            second.s1[k] = g1[k];
            second.s2[k] = g2[k];
        }
    }

private:
    float f1[lanes], f2[lanes], g1[lanes], g2[lanes];
};
