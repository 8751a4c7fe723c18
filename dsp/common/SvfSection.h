#pragma once

#include "dsp/common/FilterSteps.h"

#include <cmath>

/** Trapezoidal state-variable filter section in double precision, used for the
    120 Hz band split, the FOCUS filters and the GLUE detector. One input gives the
    low, band and high outputs at once. */
class SvfSection
{
public:
    struct Outputs
    {
        double low, band, high;
    };

    /** Designs the section for corner frequency f at the given rate with damping k
        (k = sqrt(2) gives a Butterworth pair when two sections run in series). */
    void setup(double frequency, double rate, double damping) noexcept
    {
        k = damping;
        const double g = std::tan(3.14159265358979323846 * frequency / rate);
        a1 = 1.0 / (1.0 + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }

    void reset() noexcept { ic1 = ic2 = 0.0; }

    Outputs process(double x) noexcept
    {
        Outputs out;
        mirel::filtersteps::svf(x, out.low, out.band, ic1, ic2, a1, a2, a3);
        mirel::filtersteps::svfHigh(x, out.low, out.band, k, out.high);
        return out;
    }

    double processLow(double x) noexcept { return process(x).low; }
    double processHigh(double x) noexcept { return process(x).high; }

    double a1 = 0.0, a2 = 0.0, a3 = 0.0;
    double k = 1.4142135623730951;
    double ic1 = 0.0, ic2 = 0.0;
};
