#pragma once

/** The knobs' percentages as the amounts the stages take, 0 to 1. The processor's
    parameter units meet the DSP's here and nowhere else. */
namespace mirel::amounts
{
/** GLUE, DENSITY, CLARITY's safety nets and FOCUS's harmonics. */
inline float fromPercent(float percent) noexcept
{
    return percent * 0.01f;
}

/** WARMTH, the CLARITY curve and WIDE, which blend in double precision. */
inline double fromPercentPrecise(float percent) noexcept
{
    return (double)percent * 0.01;
}

/** The clippers' GLUE and FOCUS amounts. Divided rather than multiplied: for some
    percentages the two differ in the last bit, and masters stay as they were. */
inline float fromPercentForClipper(float percent) noexcept
{
    return percent / 100.0f;
}
} // namespace mirel::amounts
