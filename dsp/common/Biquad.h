#pragma once

#include "dsp/common/FilterSteps.h"

/** Second-order section in transposed direct form II, double coefficients and state,
    normalised so that a0 = 1. The designs are the audio-EQ cookbook ones (bilinear
    transform, w = 2 pi f / rate, A = 10^(gain / 40)); every design pulls its corner
    frequency down to 0.45 times the rate so that it stays below Nyquist. */
class Biquad
{
public:
    /** Shelves use the slope form: alpha = sin w / 2 * sqrt((A + 1/A)(1/S - 1) + 2). */
    static Biquad lowShelf(double sampleRate, double frequency, double gainDb, double slope) noexcept;
    static Biquad highShelf(double sampleRate, double frequency, double gainDb, double slope) noexcept;
    /** Bell with alpha = sin w / (2Q); exactly gainDb at the centre. */
    static Biquad peak(double sampleRate, double frequency, double gainDb, double q) noexcept;
    static Biquad lowPass(double sampleRate, double frequency, double q) noexcept;
    static Biquad highPass(double sampleRate, double frequency, double q) noexcept;
    /** Band-pass with 0 dB (and zero phase) at the centre: b0 = alpha, b1 = 0, b2 = -alpha. */
    static Biquad bandPass(double sampleRate, double frequency, double q) noexcept;

    /** Takes the coefficients of design and clears the state. */
    void setDesign(const Biquad& design) noexcept
    {
        *this = design;
        reset();
    }

    void reset() noexcept { s1 = s2 = 0.0; }

    double process(double x) noexcept
    {
        double y;
        mirel::filtersteps::biquad(x, y, s1, s2, b0, b1, b2, a1, a2);
        return y;
    }

    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double s1 = 0.0, s2 = 0.0;
};
