#pragma once

#include <vector>

/** Filters in double for the tests' references, written from their textbook forms. */
namespace testfilters
{
/** A second-order section as its difference equation (direct form I):
    y = b0 x + b1 x[-1] + b2 x[-2] - a1 y[-1] - a2 y[-2]. */
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

    double operator()(double x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
    void clear() { x1 = x2 = y1 = y2 = 0.0; }
};

/** The cookbook (bilinear-transformed) second-order high-pass or low-pass at f with quality q. */
Biquad cookbookPass(double fs, double f, double q, bool highPass);

/** Second-order Butterworth high-pass or low-pass (q = 1 / sqrt 2). */
Biquad butterworth2(double fs, double f, bool highPass);

/** Fourth-order Butterworth: its two pole pairs, q = 1 / (2 sin(3 pi / 8)) and 1 / (2 sin(pi / 8)). */
std::vector<Biquad> butterworth4(double fs, double f, bool highPass);
} // namespace testfilters
