#pragma once

#include "dsp/simd/Vectors.h"

#include <cstddef>

/** The decimal logarithm and power of four doubles at once in plain arithmetic: no calls, so
    that a control update using them stays inline in its block loop. The logarithm is within two
    units in the last place of double precision, the power within ten for |x| up to 1 (its
    relative error grows to about 1e-14 at |x| = 30). */
namespace mirel::simd
{
/** log10 of every lane; each lane must be a positive normal number. */
inline void log10(const Double4& x, Double4& result) noexcept
{
    // x = 2^e m with m in [sqrt(1/2), sqrt(2)): the exponent field, shifted so that the mantissa
    // stays near 1.
    Long4 bits;
    bitCast(x, bits);
    const Long4 e = (bits - 0x3fe6a09e667f3bcdLL) >> 52;
    Double4 m;
    bitCast(Long4(bits - (e << 52)), m);

    // ln m = 2 atanh(s) with s = (m - 1) / (m + 1), |s| < 0.172: the odd series to s^19.
    const Double4 f = m - 1.0;
    const Double4 s = f / (2.0 + f);
    const Double4 s2 = s * s;
    const Double4 series =
        1.0 / 3 +
        s2 * (1.0 / 5 +
              s2 * (1.0 / 7 +
                    s2 * (1.0 / 9 +
                          s2 * (1.0 / 11 +
                                s2 * (1.0 / 13 + s2 * (1.0 / 15 + s2 * (1.0 / 17 + s2 * (1.0 / 19))))))));
    const Double4 lnM = 2.0 * s + 2.0 * s * s2 * series;

    // ln 2 in two parts, so that e ln 2 keeps its precision.
    const Double4 exponent = __builtin_convertvector(e, Double4);
    const Double4 ln = exponent * 6.93147180369123816490e-01 + (lnM + exponent * 1.90821492927058770002e-10);
    result = ln * 0.43429448190325182765;
}

/** 10^x = 2^n 2^f of every lane, split for a series: t = f ln 2 with f the fraction in
    [-1/2, 1/2], so that |t| < 0.35, and the scale 2^n. Exact for |x| below 300. */
inline void splitExp10(const Double4& x, Double4& t, Double4& scale) noexcept
{
    // 10^x = 2^y with y = x log2(10), split into the nearest integer n and f.
    const Double4 y = x * 3.32192809488736234787;
    constexpr double roundingShift = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to an integer
    const Double4 shifted = y + roundingShift;
    t = (y - (shifted - roundingShift)) * 0.69314718055994530942;

    // 2^n from the integer in the low bits of the shifted value.
    Long4 shiftedBits;
    bitCast(shifted, shiftedBits);
    bitCast(Long4((shiftedBits - 0x4338000000000000LL + 1023) << 52), scale);
}

/** 10^x of every lane, for |x| below 300 (see above for the accuracy). */
inline void exp10(const Double4& x, Double4& result) noexcept
{
    Double4 t, scale;
    splitExp10(x, t, scale);

    // 2^f = e^t: Taylor series to the 13th power.
    constexpr double coefficients[] = {1.0 / 479001600.0,
                                       1.0 / 39916800.0,
                                       1.0 / 3628800.0,
                                       1.0 / 362880.0,
                                       1.0 / 40320.0,
                                       1.0 / 5040.0,
                                       1.0 / 720.0,
                                       1.0 / 120.0,
                                       1.0 / 24.0,
                                       1.0 / 6.0,
                                       1.0 / 2.0,
                                       1.0,
                                       1.0};
    Double4 power = t * (1.0 / 6227020800.0) + coefficients[0];
    for (size_t k = 1; k < sizeof(coefficients) / sizeof(coefficients[0]); ++k)
        power = power * t + coefficients[k];
    result = power * scale;
}
} // namespace mirel::simd
