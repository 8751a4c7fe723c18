#pragma once

#include "dsp/common/Biquad.h"

/** Two cookbook sections at one frequency, Q = 0.5412 then Q = 1.3066: a fourth-order
    Butterworth high-pass or low-pass slope. Used by the band detectors of the tone stages. */
class ButterworthPair
{
public:
    /** 1 / (2 sin(3 pi / 8)) and 1 / (2 sin(pi / 8)), the section Qs of a fourth-order Butterworth. */
    static constexpr double q1 = 1.082392200292394 / 2.0;
    static constexpr double q2 = 2.6131259297527532 / 2.0;

    static ButterworthPair highPass(double sampleRate, double frequency) noexcept
    {
        return {Biquad::highPass(sampleRate, frequency, q1), Biquad::highPass(sampleRate, frequency, q2)};
    }

    static ButterworthPair lowPass(double sampleRate, double frequency) noexcept
    {
        return {Biquad::lowPass(sampleRate, frequency, q1), Biquad::lowPass(sampleRate, frequency, q2)};
    }

    void reset() noexcept
    {
        first.reset();
        second.reset();
    }

    double process(double x) noexcept { return second.process(first.process(x)); }

    Biquad first, second;
};
