/*
 * Measures the level change between an input and a processed output, over a range or at one
 * sample, and checks stereo signals for linked gain, finiteness and equality; the functions keep
 * no state.
 */
#include "DynamicsTestSupport.h"

#include <algorithm>

namespace dyntest
{
double gainDb(const Stereo& in, const Stereo& out, int start, int end)
{
    double inPower = 0.0, outPower = 0.0;
    for (int i = start; i < end; ++i)
    {
        inPower += (double)in.left[(size_t)i] * in.left[(size_t)i] +
                   (double)in.right[(size_t)i] * in.right[(size_t)i];
        outPower += (double)out.left[(size_t)i] * out.left[(size_t)i] +
                    (double)out.right[(size_t)i] * out.right[(size_t)i];
    }
    // The ratio is of powers, hence 10 rather than 20: output at half the amplitude has a quarter
    // of the power, about -6.02 dB.
    return 10.0 * std::log10(outPower / inPower);
}

double sampleGainDb(const Stereo& in, const Stereo& out, int i)
{
    const auto idx = (size_t)i;
    // Dividing by the larger input keeps the ratio away from a channel near its zero crossing.
    const bool useLeft = std::fabs(in.left[idx]) >= std::fabs(in.right[idx]);
    const double x = useLeft ? in.left[idx] : in.right[idx];
    const double y = useLeft ? out.left[idx] : out.right[idx];
    return 20.0 * std::log10(y / x);
}

bool sameGainOnBothChannels(const Stereo& in, const Stereo& out, double tolerance)
{
    for (size_t i = 0; i < in.left.size(); ++i)
    {
        // Near zero, rounding in the output would swamp the quotient, so such frames are not
        // judged.
        if (std::fabs(in.left[i]) < 1.0e-3f || std::fabs(in.right[i]) < 1.0e-3f)
            continue;
        const double gl = (double)out.left[i] / in.left[i];
        const double gr = (double)out.right[i] / in.right[i];
        // Relative above unity gain, absolute below: at 2e-6, a gain of 4 allows 8e-6, a gain of
        // 0.5 allows 2e-6.
        if (std::fabs(gl - gr) > tolerance * std::max(1.0, std::fabs(gl)))
            return false;
    }
    return true;
}

bool allFinite(const Stereo& s)
{
    for (const auto* ch : {&s.left, &s.right})
        for (float v : *ch)
            if (!std::isfinite(v))
                return false;
    return true;
}

bool identical(const Stereo& a, const Stereo& b)
{
    // Bitwise equality of the values (NaN never equals itself, so compare with that in mind).
    auto same = [](float x, float y) { return x == y || (std::isnan(x) && std::isnan(y)); };
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.left.size(); ++i)
        if (!same(a.left[i], b.left[i]) || !same(a.right[i], b.right[i]))
            return false;
    return true;
}
} // namespace dyntest
