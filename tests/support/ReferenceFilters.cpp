/*
 * Computes normalised biquad coefficients for second-order passes and builds the Butterworth
 * filters from them by choice of q.
 */
#include "support/ReferenceFilters.h"

#include <cmath>

namespace testfilters
{
namespace
{
constexpr double pi = 3.14159265358979323846;
}

Biquad cookbookPass(double fs, double f, double q, bool highPass)
{
    const double w = 2.0 * pi * f / fs;
    const double c = std::cos(w), alpha = std::sin(w) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    Biquad s;
    if (highPass)
    {
        // b0 = b2 = -b1 / 2, so the numerator sums to zero and DC is blocked.
        s.b0 = (1.0 + c) / 2.0 / a0;
        s.b1 = -(1.0 + c) / a0;
    }
    else
    {
        s.b0 = (1.0 - c) / 2.0 / a0;
        s.b1 = (1.0 - c) / a0;
    }
    s.b2 = s.b0;
    s.a1 = -2.0 * c / a0;
    s.a2 = (1.0 - alpha) / a0;
    return s;
}

Biquad butterworth2(double fs, double f, bool highPass)
{
    return cookbookPass(fs, f, 1.0 / std::sqrt(2.0), highPass);
}

std::vector<Biquad> butterworth4(double fs, double f, bool highPass)
{
    // The q values are about 0.541 and 1.307; run both sections in series, each keeping its own
    // history.
    return {cookbookPass(fs, f, 0.5 / std::sin(3.0 * pi / 8.0), highPass),
            cookbookPass(fs, f, 0.5 / std::sin(pi / 8.0), highPass)};
}
} // namespace testfilters
