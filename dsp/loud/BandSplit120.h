#pragma once

#include "dsp/common/FilterSteps.h"
#include "dsp/simd/Vectors.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi" // vectors pass by value between forced-inline helpers only

/** The 120 Hz fourth-order Linkwitz-Riley split of both channels, behind CLIP 120 Hz: per
    channel a first state-variable section feeds its low output to one second section and
    its high output to another. The two bands sum to an all-pass of the input. All six
    sections share one Butterworth design (mirel::filtersteps::svf), so they run as the lanes of
    vectors; see Lanes. */
class BandSplit120
{
public:
    static constexpr double frequency = 120.0;

    /** Designs the sections for the rate and clears the state. */
    void prepare(double sampleRate) noexcept;
    void reset() noexcept;

    /** The split's state held in vector registers while a loop runs: built from the split,
        stepped sample by sample, stored back at the end. The first sections of both channels
        run in lanes 0 and 1 and again, identically, in lanes 2 and 3, so that their low and
        high outputs line up with the four second sections (low L, low R, high L, high R)
        without moving between register widths. Vectors go in and out by reference
        (dsp/simd/Vectors.h). */
    class Lanes
    {
    public:
        explicit Lanes(const BandSplit120& s) noexcept : a1(s.a1), a2(s.a2), a3(s.a3), k(s.k)
        {
            firstIc1 = mirel::simd::Double4{s.firstIc1[0], s.firstIc1[1], s.firstIc1[0], s.firstIc1[1]};
            firstIc2 = mirel::simd::Double4{s.firstIc2[0], s.firstIc2[1], s.firstIc2[0], s.firstIc2[1]};
            secondIc1 = mirel::simd::Double4{s.secondIc1[0], s.secondIc1[1], s.secondIc1[2], s.secondIc1[3]};
            secondIc2 = mirel::simd::Double4{s.secondIc2[0], s.secondIc2[1], s.secondIc2[2], s.secondIc2[3]};
        }

        void storeTo(BandSplit120& s) const noexcept
        {
            for (int c = 0; c < 2; ++c)
            {
                s.firstIc1[c] = firstIc1[c];
                s.firstIc2[c] = firstIc2[c];
            }
            for (int c = 0; c < 4; ++c)
            {
                s.secondIc1[c] = secondIc1[c];
                s.secondIc2[c] = secondIc2[c];
            }
        }

        /** The first sections on one stereo sample: sets `second` to {low L, low R, high L,
            high R} of the first split, the input of the second sections. */
        MIREL_ALWAYS_INLINE void processFirst(float left, float right, mirel::simd::Double4& second) noexcept
        {
            const mirel::simd::Double4 x = {left, right, left, right};
            mirel::simd::Double4 low, band, high;
            mirel::filtersteps::svf(x, low, band, firstIc1, firstIc2, a1, a2, a3);
            mirel::filtersteps::svfHigh(x, low, band, k, high);
            second = mirel::simd::shuffle<0, 1, 6, 7>(low, high);
        }

        /** The second sections on the first sections' output: sets the bands. A loop may run
            them a sample behind processFirst, so that the two recursions of a step do not wait
            on each other. */
        MIREL_ALWAYS_INLINE void processSecond(const mirel::simd::Double4& second,
                                               mirel::simd::Double4& bands) noexcept
        {
            mirel::simd::Double4 low, band, high;
            mirel::filtersteps::svf(second, low, band, secondIc1, secondIc2, a1, a2, a3);
            mirel::filtersteps::svfHigh(second, low, band, k, high);
            bands = mirel::simd::shuffle<0, 1, 6, 7>(low, high);
        }

        /** Splits one stereo sample into bands = {low L, low R, high L, high R}. */
        MIREL_ALWAYS_INLINE void process(float left, float right, mirel::simd::Double4& bands) noexcept
        {
            mirel::simd::Double4 second;
            processFirst(left, right, second);
            processSecond(second, bands);
        }

    private:
        double a1, a2, a3, k;
        mirel::simd::Double4 firstIc1, firstIc2, secondIc1, secondIc2;
    };

private:
    double a1 = 0.0, a2 = 0.0, a3 = 0.0, k = 1.4142135623730951;
    double firstIc1[2] = {0.0, 0.0}, firstIc2[2] = {0.0, 0.0};
    double secondIc1[4] = {0.0, 0.0, 0.0, 0.0}, secondIc2[4] = {0.0, 0.0, 0.0, 0.0};
};

#pragma GCC diagnostic pop
