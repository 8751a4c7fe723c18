#pragma once

#include "dsp/common/StageSettings.h"

#include <algorithm>
#include <cmath>

/** Small helpers shared by the BUS dynamics stages (GLUE and DENSITY). */
namespace mirel::dynamics
{
/** The float coefficient of the dynamics followers for a time constant in seconds. */
inline float onePoleCoefficient(double timeConstant, double rate) noexcept
{
    return (float)mirel::stagesettings::onePoleCoefficient(timeConstant, rate);
}

inline float powerToDb(float power) noexcept
{
    return 10.0f * std::log10(std::max(power, 1.0e-12f));
}

/** Gain of a reduction in dB (positive = quieter); a reduction of 100 dB or more is silence. */
inline float reductionToGain(float reductionDb) noexcept
{
    return reductionDb >= 100.0f ? 0.0f : std::pow(10.0f, -reductionDb / 20.0f);
}
} // namespace mirel::dynamics

#include "dsp/simd/LaneMath.h"
#include "dsp/simd/Vectors.h"

/** The level conversions of the dynamics stages for four samples at once, for the block loops.
    They compute what powerToDb and reductionToGain give, with the logarithm and the power taken
    in double precision by short series, so that the results agree with the scalar forms to
    float rounding. */
namespace mirel::dynamics
{
/** 10 log10(max(power, 1e-12)) per lane: log10 in double, rounded to float and scaled by 10 in
    float, as powerToDb does. */
inline void powersToDb(const mirel::simd::Float4& power, mirel::simd::Float4& db) noexcept
{
    using namespace mirel::simd;
    const Float4 p = power < 1.0e-12f ? 1.0e-12f : power;

    // p = 2^e m with m in [sqrt(1/2), sqrt(2)): the exponent and mantissa fields, shifted so
    // that the mantissa stays near 1.
    Int4 bits;
    bitCast(p, bits);
    const Int4 e = (bits - 0x3f3504f3) >> 23;
    Float4 m;
    bitCast(Int4(bits - (e << 23)), m);

    // ln m = 2 atanh(s) with s = (m - 1) / (m + 1), |s| < 0.172: the odd series to s^11, whose
    // relative error (below 1e-10) is far under float rounding.
    const Double4 f = __builtin_convertvector(m, Double4) - 1.0;
    const Double4 s = f / (2.0 + f);
    const Double4 s2 = s * s;
    const Double4 series =
        1.0 + s2 * (1.0 / 3 + s2 * (1.0 / 5 + s2 * (1.0 / 7 + s2 * (1.0 / 9 + s2 * (1.0 / 11)))));
    const Double4 log10p = __builtin_convertvector(e, Double4) * 0.30102999566398119521 +
                           (2.0 * s * series) * 0.43429448190325182765;
    db = 10.0f * __builtin_convertvector(log10p, Float4);
}

/** 10^(-reduction / 20) per lane, 0 from 100 dB: the exponent -reduction / 20 in float as
    reductionToGain takes it, the power in double. */
inline void reductionsToGains(const mirel::simd::Float4& reduction, mirel::simd::Float4& gain) noexcept
{
    using namespace mirel::simd;
    const Float4 exponent = -reduction / 20.0f;
    Double4 x, scale;
    mirel::simd::splitExp10(__builtin_convertvector(exponent, Double4), x, scale);

    // 2^f = e^x: Taylor series to the 9th power (relative error below 1e-11).
    const Double4 power =
        1.0 +
        x * (1.0 +
             x * (1.0 / 2 +
                  x * (1.0 / 6 + x * (1.0 / 24 +
                                      x * (1.0 / 120 +
                                           x * (1.0 / 720 + x * (1.0 / 5040 + x * (1.0 / 40320 +
                                                                                   x * (1.0 / 362880)))))))));

    const Float4 result = __builtin_convertvector(power * scale, Float4);
    gain = reduction >= 100.0f ? 0.0f : result;
}

/** The gains of the reductions of a chunk, four at a time: n is rounded up to a multiple of four,
    and both arrays must hold that many values. */
inline void reductionsToGains(const float* reduction, float* gain, int n) noexcept
{
    using mirel::simd::Float4;
    for (int i = 0; i < n; i += 4)
    {
        Float4 r, g;
        std::memcpy(&r, reduction + i, sizeof(Float4));
        reductionsToGains(r, g);
        std::memcpy(gain + i, &g, sizeof(Float4));
    }
}

/** Level above threshold (dB) through a 6 dB soft knee, per lane. */
inline void softKnees(const mirel::simd::Float4& over, mirel::simd::Float4& knee) noexcept
{
    knee = over <= -3.0f ? 0.0f : over >= 3.0f ? over : (over + 3.0f) * (over + 3.0f) / 12.0f;
}

/** Multiplies the pairs whose reduction is at least 1e-6 dB by their gains and leaves the others
    as they are; returns the largest such reduction (0 if none). */
inline float applyGains(float* left, float* right, int n, const float* reduction, const float* gain) noexcept
{
    using namespace mirel::simd;
    Float4 largest{};
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        Float4 l, r, g, x;
        std::memcpy(&l, left + i, sizeof(Float4));
        std::memcpy(&r, right + i, sizeof(Float4));
        std::memcpy(&g, gain + i, sizeof(Float4));
        std::memcpy(&x, reduction + i, sizeof(Float4));
        const auto reduces = x >= 1.0e-6f;
        l = reduces ? l * g : l;
        r = reduces ? r * g : r;
        std::memcpy(left + i, &l, sizeof(Float4));
        std::memcpy(right + i, &r, sizeof(Float4));
        const Float4 counted = reduces ? x : 0.0f;
        largest = largest < counted ? counted : largest;
    }
    float result = std::max(std::max(largest[0], largest[1]), std::max(largest[2], largest[3]));
    for (; i < n; ++i)
    {
        if (reduction[i] >= 1.0e-6f)
        {
            left[i] *= gain[i];
            right[i] *= gain[i];
            result = std::max(result, reduction[i]);
        }
    }
    return result;
}

/** Whether all n values equal x. */
inline bool allEqual(const float* values, int n, float x) noexcept
{
    using namespace mirel::simd;
    Int4 differ{};
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        Float4 v;
        std::memcpy(&v, values + i, sizeof(Float4));
        differ |= v != x;
    }
    bool equal = (differ[0] | differ[1] | differ[2] | differ[3]) == 0;
    for (; i < n; ++i)
        equal &= values[i] == x;
    return equal;
}

/** Multiplies every pair by 1 + level * gain[i], the dry signal plus a parallel copy; returns the
    largest of these gains (0 for no samples). */
inline float applyParallelGains(float* left, float* right, int n, float level, const float* gain) noexcept
{
    using namespace mirel::simd;
    Float4 largest{};
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        Float4 l, r, g;
        std::memcpy(&l, left + i, sizeof(Float4));
        std::memcpy(&r, right + i, sizeof(Float4));
        std::memcpy(&g, gain + i, sizeof(Float4));
        const Float4 total = 1.0f + level * g;
        l *= total;
        r *= total;
        std::memcpy(left + i, &l, sizeof(Float4));
        std::memcpy(right + i, &r, sizeof(Float4));
        largest = largest < total ? total : largest;
    }
    float result = std::max(std::max(largest[0], largest[1]), std::max(largest[2], largest[3]));
    for (; i < n; ++i)
    {
        const float total = 1.0f + level * gain[i];
        left[i] *= total;
        right[i] *= total;
        result = std::max(result, total);
    }
    return result;
}
} // namespace mirel::dynamics
