// The filter steps written once for every lane type (dsp/common/FilterSteps.h): a lane of a
// vector must compute exactly, bit for bit, what the plain type computes for that lane's
// section (the processor's recorded output depends on it), and the plain step must be the
// filter it claims to be (checked against direct form I in long double). Where the compiler
// fuses multiply-adds (arm64), it may fuse the plain and the vector step differently: there
// the two agree to within a few roundings instead.
#include "dsp/common/Biquad.h"
#include "dsp/common/BiquadLanes.h"
#include "dsp/common/FilterSteps.h"
#include "dsp/common/SvfLanes.h"
#include "dsp/common/SvfSection.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int length = 4096;

/** A different input per lane: noise of its own seed, with a click early on. */
std::vector<double> laneInput(int lane)
{
    const auto noise = testsignals::whiteNoise(length, 0.5, 100u + (uint32_t)lane);
    std::vector<double> x(noise.begin(), noise.end());
    x[(size_t)(7 + lane)] += 1.0;
    return x;
}

/** Whether two doubles have the same bits. */
bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

#if defined(__FP_FAST_FMA) || defined(__FP_FAST_FMAF) || defined(__aarch64__)
constexpr bool multiplyAddsMayFuse = true;
#else
constexpr bool multiplyAddsMayFuse = false;
#endif

/** The same bits, or where multiply-adds may fuse, the same value but for roundings, which
    the recursion of a sharp section grows to some hundreds of the type's resolution (a wrong
    coefficient or lane is off by far more). */
template <typename Value> bool sameLaneValue(Value a, Value b)
{
    if (!multiplyAddsMayFuse)
        return sameBits(a, b);
    const double tolerance = std::is_same_v<Value, float> ? 2.0e-5 : 1.0e-10;
    return std::fabs((double)a - (double)b) <= tolerance * std::max(1.0, std::fabs((double)a));
}

/** Compares lane by lane, frame by frame; reports the first difference only. */
template <typename Value>
void expectSameLanes(const std::vector<std::vector<Value>>& scalar,
                     const std::vector<std::vector<Value>>& lanes, const char* what)
{
    for (size_t lane = 0; lane < scalar.size(); ++lane)
        for (size_t i = 0; i < scalar[lane].size(); ++i)
            if (!sameLaneValue(scalar[lane][i], lanes[lane][i]))
            {
                ADD_FAILURE() << what << ": lane " << lane << " differs at frame " << i << ": "
                              << scalar[lane][i] << " against " << lanes[lane][i];
                return;
            }
}

/** y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2] in long double. */
std::vector<long double> directFormOne(const std::vector<double>& x, long double b0, long double b1,
                                       long double b2, long double a1, long double a2)
{
    std::vector<long double> y(x.size());
    long double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        y[i] = b0 * x[i] + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x[i];
        y2 = y1;
        y1 = y[i];
    }
    return y;
}

const Biquad biquadDesigns[4] = {Biquad::lowShelf(rate, 100.0, 2.0, 0.7),
                                 Biquad::peak(rate, 2000.0, -4.0, 1.3), Biquad::highPass(rate, 50.0, 0.7071),
                                 Biquad::bandPass(rate, 3500.0, 1.0)};

struct SvfDesign
{
    double frequency, damping;
};
const SvfDesign svfDesigns[4] = {
    {120.0, 1.4142135623730951}, {12.0, 1.8477590650225735}, {50.0, 0.7653668647301796}, {3000.0, 0.5}};

SvfSection svfSection(const SvfDesign& d)
{
    SvfSection s;
    s.setup(d.frequency, rate, d.damping);
    return s;
}
} // namespace

TEST(FilterSteps, BiquadIsTransposedDirectFormTwoOfItsCoefficients)
{
    const auto x = laneInput(0);
    for (const Biquad& design : biquadDesigns)
    {
        Biquad q = design;
        const auto reference = directFormOne(x, design.b0, design.b1, design.b2, design.a1, design.a2);
        double worst = 0.0;
        for (size_t i = 0; i < x.size(); ++i)
            worst = std::max(worst, (double)std::fabs(q.process(x[i]) - reference[i]));
        EXPECT_LT(worst, 1.0e-12);
    }
}

TEST(FilterSteps, SvfLowPassIsTheBilinearSecondOrderLowPass)
{
    // The trapezoidal section's low output is 1 / (s^2 + k s + 1) through the bilinear
    // transform prewarped at its corner: b = g^2 (1, 2, 1) / D, a1 = 2 (g^2 - 1) / D,
    // a2 = (1 - k g + g^2) / D with D = 1 + k g + g^2.
    const auto x = laneInput(1);
    for (const SvfDesign& d : svfDesigns)
    {
        SvfSection s = svfSection(d);
        const long double g = std::tan(3.14159265358979323846L * d.frequency / rate);
        const long double k = d.damping, den = 1 + k * g + g * g;
        const auto reference = directFormOne(x, g * g / den, 2 * g * g / den, g * g / den,
                                             2 * (g * g - 1) / den, (1 - k * g + g * g) / den);
        double worst = 0.0;
        for (size_t i = 0; i < x.size(); ++i)
            worst = std::max(worst, (double)std::fabs(s.processLow(x[i]) - reference[i]));
        EXPECT_LT(worst, 1.0e-9) << d.frequency << " Hz";
    }
}

TEST(FilterSteps, BiquadLanesComputeWhatEachScalarSectionComputes)
{
    std::vector<std::vector<double>> scalar(4), lanes4(4, std::vector<double>(length)),
        lanes2(2, std::vector<double>(length));
    std::vector<std::vector<double>> inputs;
    for (int lane = 0; lane < 4; ++lane)
    {
        inputs.push_back(laneInput(lane));
        Biquad q = biquadDesigns[lane];
        for (double v : inputs.back())
            scalar[(size_t)lane].push_back(q.process(v));
    }

    BiquadLanes<mirel::simd::Double4> four;
    BiquadLanes<mirel::simd::Double2> two;
    for (int lane = 0; lane < 4; ++lane)
        four.setLane(lane, biquadDesigns[lane]);
    for (int lane = 0; lane < 2; ++lane)
        two.setLane(lane, biquadDesigns[lane]);
    for (size_t i = 0; i < (size_t)length; ++i)
    {
        mirel::simd::Double4 x4 = {inputs[0][i], inputs[1][i], inputs[2][i], inputs[3][i]};
        mirel::simd::Double2 x2 = {inputs[0][i], inputs[1][i]};
        four.process(x4);
        two.process(x2);
        for (size_t lane = 0; lane < 4; ++lane)
            lanes4[lane][i] = x4[lane];
        for (size_t lane = 0; lane < 2; ++lane)
            lanes2[lane][i] = x2[lane];
    }
    expectSameLanes(scalar, lanes4, "four lanes");
    scalar.resize(2);
    expectSameLanes(scalar, lanes2, "two lanes");
}

TEST(FilterSteps, SvfLanesComputeWhatEachScalarSectionComputes)
{
    std::vector<std::vector<double>> lows(4), highs(4), laneLows(4, std::vector<double>(length)),
        laneHighs(4, std::vector<double>(length)), sharedLows(4, std::vector<double>(length)),
        sharedScalarLows(4);
    std::vector<std::vector<double>> inputs;
    for (int lane = 0; lane < 4; ++lane)
    {
        inputs.push_back(laneInput(lane));
        SvfSection own = svfSection(svfDesigns[lane]), shared = svfSection(svfDesigns[0]);
        for (double v : inputs.back())
        {
            const auto out = own.process(v);
            lows[(size_t)lane].push_back(out.low);
            highs[(size_t)lane].push_back(out.high);
            sharedScalarLows[(size_t)lane].push_back(shared.processLow(v));
        }
    }

    // Each lane its own section (SvfLanes), and all lanes one design with plain coefficients
    // (as the band split runs them).
    SvfLanes<mirel::simd::Double4> lowLanes, highLanes;
    for (int lane = 0; lane < 4; ++lane)
    {
        lowLanes.setLane(lane, svfSection(svfDesigns[lane]));
        highLanes.setLane(lane, svfSection(svfDesigns[lane]));
    }
    const SvfSection one = svfSection(svfDesigns[0]);
    mirel::simd::Double4 ic1{}, ic2{};
    for (size_t i = 0; i < (size_t)length; ++i)
    {
        const mirel::simd::Double4 x = {inputs[0][i], inputs[1][i], inputs[2][i], inputs[3][i]};
        mirel::simd::Double4 low = x, high = x, sharedLow, sharedBand;
        lowLanes.processLow(low);
        highLanes.processHigh(high);
        mirel::filtersteps::svf(x, sharedLow, sharedBand, ic1, ic2, one.a1, one.a2, one.a3);
        for (size_t lane = 0; lane < 4; ++lane)
        {
            laneLows[lane][i] = low[lane];
            laneHighs[lane][i] = high[lane];
            sharedLows[lane][i] = sharedLow[lane];
        }
    }
    expectSameLanes(lows, laneLows, "low-pass lanes");
    expectSameLanes(highs, laneHighs, "high-pass lanes");
    expectSameLanes(sharedScalarLows, sharedLows, "lanes of one design");
}

TEST(FilterSteps, FloatLanesComputeWhatEachFloatSectionComputes)
{
    // Eight float sections, as the meters' band and weighting filters run them.
    constexpr int lanes = 8;
    std::array<Biquad, lanes> designs;
    for (int lane = 0; lane < lanes; ++lane)
        designs[(size_t)lane] = lane % 2 == 0 ? Biquad::lowPass(rate, 300.0 * (lane + 1), 0.7071)
                                              : Biquad::highShelf(rate, 1500.0 * lane, 4.0, 1.0);
    const auto coefficient = [&](int lane, int which)
    {
        const Biquad& d = designs[(size_t)lane];
        const double c[5] = {d.b0, d.b1, d.b2, d.a1, d.a2};
        return (float)c[which];
    };

    std::vector<std::vector<float>> inputs, scalar(lanes), vector(lanes, std::vector<float>(length));
    for (int lane = 0; lane < lanes; ++lane)
    {
        inputs.push_back(testsignals::whiteNoise(length, 0.5, 300u + (uint32_t)lane));
        float s1 = 0.0f, s2 = 0.0f;
        for (float v : inputs.back())
        {
            float y;
            mirel::filtersteps::biquad(v, y, s1, s2, coefficient(lane, 0), coefficient(lane, 1),
                                       coefficient(lane, 2), coefficient(lane, 3), coefficient(lane, 4));
            scalar[(size_t)lane].push_back(y);
        }
    }

    mirel::simd::Float8 c[5], s1{}, s2{};
    for (int which = 0; which < 5; ++which)
        for (int lane = 0; lane < lanes; ++lane)
            c[which][lane] = coefficient(lane, which);
    for (size_t i = 0; i < (size_t)length; ++i)
    {
        mirel::simd::Float8 x;
        for (size_t lane = 0; lane < lanes; ++lane)
            x[lane] = inputs[lane][i];
        mirel::filtersteps::biquad(x, x, s1, s2, c[0], c[1], c[2], c[3], c[4]);
        for (size_t lane = 0; lane < lanes; ++lane)
            vector[lane][i] = x[lane];
    }
    expectSameLanes(scalar, vector, "float lanes");
}
