/*
 * Feeds synthetic signals through LiteSweetener and compares the output with reference models
 * built in the tests: filter cascades for WARMTH and CLARITY, a four-band detail model for WIDE.
 * The static cases go through runSweetener, which creates a new instance per run, so no state
 * leaks between runs. Tests of ramps and restarts drive an instance by hand, because the order of
 * setTone and prepare decides how it starts: controls set first are in force from the first
 * sample, controls set afterwards ramp in. Where the stage should do nothing, the comparison is
 * bit for bit, so even a rounding error fails.
 */
#include "ToneTestHelpers.h"

#include "dsp/bus/LiteSweetener.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace tonetest;

namespace
{
// Control values in percent, passed to setTone in this order. smile drives the WARMTH curve,
// clarity the CLARITY curve and space the WIDE detail; a control left at 0 keeps its part out of
// the measurement.
struct Controls
{
    float smile = 0.0f, clarity = 0.0f, space = 0.0f;
};

// Returns the output of a new instance. blocks must not be empty, since its largest entry is
// dereferenced to give prepare the maximum block size.
Stereo runSweetener(double fs, const Stereo& x, Controls c, const std::vector<int>& blocks = {512})
{
    // Must outlive the runInBlocks call below: it changes the floating-point mode of this thread
    // until the scope ends.
    juce::ScopedNoDenormals noDenormals;
    LiteSweetener sweetener;
    // Set before prepare so that the stage starts at these amounts. With the order swapped the
    // controls would ramp in over the first 50 ms, and the impulse responses would no longer show
    // the static curve.
    setTone(sweetener, c.smile, c.clarity, c.space);
    sweetener.prepare(fs, *std::max_element(blocks.begin(), blocks.end()));
    return runInBlocks(x, blocks, [&](float* l, float* r, int n, int) { sweetener.process(l, r, n); });
}

// Reference for smile at 100 %. The nominal corners are passed even at 8 kHz, where 5000 Hz lies
// above Nyquist, so a match there needs the reference design to lower the corner just as the stage
// does.
std::vector<Section> warmthCurve(double fs)
{
    return {lowShelf(fs, 100.0, 2.0, 0.7), peaking(fs, 250.0, 1.5, 0.7), highShelf(fs, 5000.0, -3.0, 0.5)};
}

std::vector<Section> clarityCurve(double fs)
{
    return {peaking(fs, 2000.0, 2.0, 0.7), highShelf(fs, 12000.0, 2.0, 0.7)};
}

/** Left and right channels from a mid and a side signal. */
Stereo midSide(const Signal& mid, const Signal& side)
{
    // With left = mid + side and right = mid - side, left + right is twice the mid and left -
    // right is twice the side. Tests that recover the side by subtraction therefore carry a factor
    // of 2, which cancels when input and output are treated alike.
    return stereo(sum(mid, side), sum(mid, side, -1.0));
}
} // namespace

//==============================================================================
// WARMTH and the CLARITY tone curve at 100 %: the measured response is the cascade of the
// cookbook sections, with corners pulled down to 0.45 fs (so 3600 Hz at an 8 kHz rate).
struct CurveCase
{
    const char* name;
    double fs;
    bool warmth; // else CLARITY
    // Total gain at the two ends of the spectrum. WARMTH keeps its low shelf's +2 dB at DC and its
    // high shelf's -3 dB at Nyquist; CLARITY has no low shelf, hence 0 dB and +2 dB.
    double dcDb, nyquistDb;
};

class ToneCurve : public ::testing::TestWithParam<CurveCase>
{
};

TEST_P(ToneCurve, MeasuredResponseMatchesCookbookCascade)
{
    const auto& p = GetParam();
    const int n = (int)p.fs; // one second of impulse response
    // A unit impulse at sample 0 makes the output the impulse response itself, from which the gain
    // at any frequency can be computed.
    Signal impulse = silence(n);
    impulse[0] = 1.0f;
    const Controls c = p.warmth ? Controls{100.0f, 0.0f, 0.0f} : Controls{0.0f, 100.0f, 0.0f};
    const Stereo y = runSweetener(p.fs, mono(impulse), c);

    const auto curve = p.warmth ? warmthCurve(p.fs) : clarityCurve(p.fs);
    for (double f : {20.0, 50.0, 100.0, 160.0, 250.0, 400.0, 1000.0, 2000.0, 3600.0, 5000.0, 8000.0, 12000.0,
                     16000.0, 20000.0, 30000.0})
    {
        // Leaves out frequencies at or above Nyquist. At 8 kHz the last one tested is 3600 Hz, at
        // 44.1 kHz it is 20000 Hz, and 30000 Hz is reached at 96 kHz alone.
        if (f >= 0.5 * p.fs)
            continue;
        const double measured = impulseResponseDb(y.left, f, p.fs);
        EXPECT_NEAR(measured, cascadeDb(curve, f, p.fs), 0.005) << f << " Hz";
        // The input is the same in both channels, so left and right may differ by no more than
        // numerical noise.
        EXPECT_NEAR(impulseResponseDb(y.right, f, p.fs), measured, 1e-6) << f << " Hz";
    }
    // Plateaus of the shelves, whatever the designs: the bell has unity gain at DC and Nyquist.
    EXPECT_NEAR(impulseResponseDb(y.left, 0.0, p.fs), p.dcDb, 0.005);
    EXPECT_NEAR(impulseResponseDb(y.left, 0.5 * p.fs, p.fs), p.nyquistDb, 0.005);
}

INSTANTIATE_TEST_SUITE_P(Sweetener, ToneCurve,
                         ::testing::Values(CurveCase{"Warmth48k", 48000.0, true, 2.0, -3.0},
                                           CurveCase{"Warmth44k", 44100.0, true, 2.0, -3.0},
                                           CurveCase{"Warmth96k", 96000.0, true, 2.0, -3.0},
                                           CurveCase{"Warmth8kShelfAt3600", 8000.0, true, 2.0, -3.0},
                                           CurveCase{"Clarity48k", 48000.0, false, 0.0, 2.0},
                                           CurveCase{"Clarity96k", 96000.0, false, 0.0, 2.0},
                                           CurveCase{"Clarity8k", 8000.0, false, 0.0, 2.0}),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(Sweetener, WarmthBellSitsOnTheShelves)
{
    // At its centre the bell adds exactly its 1.5 dB to what the two shelves give there.
    const double fs = 48000.0;
    Signal impulse = silence(48000);
    impulse[0] = 1.0f;
    const Stereo y = runSweetener(fs, mono(impulse), {100.0f, 0.0f, 0.0f});
    // The bell is left out of this reference and its 1.5 dB added by hand below, so the check does
    // not depend on the peaking design used elsewhere as the reference.
    const double shelves = cascadeDb({lowShelf(fs, 100, 2, 0.7), highShelf(fs, 5000, -3, 0.5)}, 250, fs);
    EXPECT_NEAR(impulseResponseDb(y.left, 250.0, fs), 1.5 + shelves, 0.005);
    // Each shelf of the stage stands at half its gain at its corner, on top of what the
    // other two sections give there.
    const double rest5000 = cascadeDb({lowShelf(fs, 100, 2, 0.7), peaking(fs, 250, 1.5, 0.7)}, 5000, fs);
    // Half of the high shelf's -3 dB. The subtraction in dB removes the other two sections,
    // because the gains of a cascade multiply.
    EXPECT_NEAR(impulseResponseDb(y.left, 5000.0, fs) - rest5000, -1.5, 0.005);
    const double rest100 = cascadeDb({peaking(fs, 250, 1.5, 0.7), highShelf(fs, 5000, -3, 0.5)}, 100, fs);
    EXPECT_NEAR(impulseResponseDb(y.left, 100.0, fs) - rest100, 1.0, 0.005);
}

TEST(Sweetener, At8kHzTheWarmthHighShelfSitsAt3600Hz)
{
    const double fs = 8000.0;
    Signal impulse = silence(8000);
    impulse[0] = 1.0f;
    const Stereo y = runSweetener(fs, mono(impulse), {100.0f, 0.0f, 0.0f});
    // The reference high shelf is designed at 3600 Hz outright.
    const std::vector<Section> at3600{lowShelf(fs, 100, 2, 0.7), peaking(fs, 250, 1.5, 0.7),
                                      highShelf(fs, 3600, -3, 0.5)};
    // The points crowd around the lowered corner and end at 3900 Hz, just below the 4000 Hz
    // Nyquist, where a corner in the wrong place would show most clearly.
    for (double f : {1000.0, 2500.0, 3000.0, 3600.0, 3900.0})
        EXPECT_NEAR(impulseResponseDb(y.left, f, fs), cascadeDb(at3600, f, fs), 0.005) << f << " Hz";
    // The whole chain is measured here without subtracting the low shelf and the bell, so what
    // little they leave at 3600 Hz has to fit into the wider tolerance.
    EXPECT_NEAR(impulseResponseDb(y.left, 3600.0, fs), -1.5, 0.05); // the shelf's half-gain point
}

//==============================================================================
TEST(Sweetener, ZeroAmountsAndNonFiniteControlsPassBitExact)
{
    const Stereo x = stereo(testsignals::pinkNoise(48000, 0.3, 1), testsignals::pinkNoise(48000, 0.3, 2));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Plus infinity sits in the clarity slot and must still count as 0, unlike the finite values
    // above 100 in the next test, which count as 100. Clamping alone would turn it into full
    // scale.
    for (const Controls c : {Controls{0.0f, 0.0f, 0.0f}, Controls{nan, nan, nan}, Controls{-inf, inf, nan},
                             Controls{-20.0f, -1.0f, -100.0f}})
    {
        const Stereo y = runSweetener(48000.0, x, c);
        EXPECT_TRUE(bitIdentical(y.left, x.left));
        EXPECT_TRUE(bitIdentical(y.right, x.right));
    }
}

TEST(Sweetener, ValuesAboveFullScaleActAsFullScale)
{
    const Stereo x = stereo(testsignals::pinkNoise(24000, 0.3, 3), testsignals::pinkNoise(24000, 0.3, 4));
    const Stereo full = runSweetener(48000.0, x, {100.0f, 100.0f, 100.0f});
    // space is just over the limit at 101 while the other two are far over it, so both a slight
    // and a gross excess are covered.
    const Stereo over = runSweetener(48000.0, x, {250.0f, 1000.0f, 101.0f});
    EXPECT_TRUE(bitIdentical(full.left, over.left));
    EXPECT_TRUE(bitIdentical(full.right, over.right));
}

// A jump of a control moves the blend linearly to the full curve in floor(0.05 fs) samples.
// DC sees the WARMTH curve at +2 dB and the CLARITY curve at 0 dB; Nyquist sees -3 dB and +2 dB.
struct RampCase
{
    const char* name;
    double fs;
    bool warmth;
    bool nyquist; // alternating-sign input instead of DC
    // Gain of the full curve at the probed end of the spectrum, DC or Nyquist.
    double fullGainDb;
};

class SweetenerRamp : public ::testing::TestWithParam<RampCase>
{
};

TEST_P(SweetenerRamp, LinearOverFiftyMilliseconds)
{
    const auto& p = GetParam();
    // One second at zero amount before the jump. The ramp is compared from its first sample, so
    // the curve's output has to be settled by then. The length must be a multiple of the
    // 100-sample block, as it is at the three rates used, or the jump would not fall exactly on
    // sample settle.
    const int settle = (int)p.fs;
    const int rampLength = (int)std::floor(0.05 * p.fs);
    // The second rampLength samples check that the amount stays at full once the ramp is over.
    const int total = settle + 2 * rampLength;
    Signal x((size_t)total);
    for (int i = 0; i < total; ++i)
        x[(size_t)i] = p.nyquist && (i % 2) ? -0.25f : 0.25f;

    const Stereo y = [&]
    {
        juce::ScopedNoDenormals noDenormals;
        LiteSweetener sweetener;
        // Prepared before any control is set, so the later change from 0 to 100 is a jump the
        // stage has to smooth.
        sweetener.prepare(p.fs, 100);
        return runInBlocks(mono(x), {100},
                           [&](float* l, float* r, int n, int start)
                           {
                               const float amount = start < settle ? 0.0f : 100.0f;
                               setTone(sweetener, p.warmth ? amount : 0.0f, p.warmth ? 0.0f : amount, 0.0f);
                               sweetener.process(l, r, n);
                           });
    }();

    const double full = std::pow(10.0, p.fullGainDb / 20.0);
    for (int k = 0; k < 2 * rampLength; ++k)
    {
        // The first sample after the jump already has one step of the ramp: at 48 kHz rampLength
        // is 2400, so k = 0 gives 1/2400 and k = 2399 gives 1.
        const double amount = std::min(1.0, (k + 1.0) / rampLength);
        // DC and Nyquist gains are real, so the blend is a plain factor on each sample. For
        // WarmthDc48k, full is 1.2589; halfway, at k = 1199, the factor is 1.1295 and 0.25 becomes
        // 0.2824.
        const double expected = x[(size_t)(settle + k)] * (1.0 + amount * (full - 1.0));
        ASSERT_NEAR(y.left[(size_t)(settle + k)], expected, 2e-6) << "sample " << k << " of the ramp";
    }
    // Before the jump the output has to equal the input exactly, not just closely.
    EXPECT_TRUE(bitIdentical(y.left, x, 0, settle));
}

INSTANTIATE_TEST_SUITE_P(Sweetener, SweetenerRamp,
                         ::testing::Values(RampCase{"WarmthDc48k", 48000.0, true, false, 2.0},
                                           RampCase{"WarmthNyquist44k", 44100.0, true, true, -3.0},
                                           RampCase{"ClarityNyquist96k", 96000.0, false, true, 2.0},
                                           RampCase{"ClarityDc48k", 48000.0, false, false, 0.0}),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(Sweetener, RatesBelow1000HzFallBackTo48k)
{
    const Stereo x = stereo(testsignals::whiteNoise(8000, 0.5, 5), testsignals::whiteNoise(8000, 0.5, 6));
    const Controls c{100.0f, 70.0f, 100.0f};
    const Stereo reference = runSweetener(48000.0, x, c);
    // 999 tests the edge from below. NaN makes ordinary comparisons false and infinity is not
    // below 1000, so a bare "less than 1000" test would let both through.
    for (double fs : {999.0, 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(),
                      std::numeric_limits<double>::infinity()})
    {
        const Stereo y = runSweetener(fs, x, c);
        EXPECT_TRUE(bitIdentical(y.left, reference.left)) << fs;
        EXPECT_TRUE(bitIdentical(y.right, reference.right)) << fs;
    }
    // 1000 Hz itself is accepted, and the different output shows that it did not fall back to 48
    // kHz.
    EXPECT_FALSE(bitIdentical(runSweetener(1000.0, x, c).left, reference.left));
}

TEST(Sweetener, MonoBufferProcessesOnlyTheLeftChannelAsIfBothWereEqual)
{
    const Signal x = testsignals::pinkNoise(24000, 0.3, 7);
    const Controls c{100.0f, 100.0f, 100.0f};
    const Stereo both = runSweetener(48000.0, mono(x), c);

    Signal left = x;
    LiteSweetener sweetener;
    setTone(sweetener, c.smile, c.clarity, c.space);
    sweetener.prepare(48000.0, 512);
    // Uses the same 512-sample blocks as runSweetener's default. 24000 is not a multiple of 512,
    // so the last block has 448 samples.
    for (int start = 0; start < (int)left.size(); start += 512)
        sweetener.process(left.data() + start, nullptr, std::min(512, (int)left.size() - start));
    EXPECT_TRUE(bitIdentical(left, both.left));
    // Rules out that the two runs agree merely because neither did anything.
    EXPECT_FALSE(bitIdentical(left, x));
}

//==============================================================================
// WIDE

TEST(Wide, MidIsUnchangedToFloatRounding)
{
    const int n = 3 * 48000;
    const Stereo detailed = midSide(testsignals::pinkNoise(n, 0.2, 11), testsignals::pinkNoise(n, 0.05, 12));
    // Covers a quiet side, independent full-scale channels, a different tone in each channel, and
    // levels far above full scale.
    for (const Stereo& x :
         {detailed, stereo(testsignals::whiteNoise(n, 1.0, 13), testsignals::whiteNoise(n, 1.0, 14)),
          stereo(testsignals::sine(1300.0, 48000.0, n, 0.7), testsignals::sine(700.0, 48000.0, n)),
          midSide(testsignals::whiteNoise(n, 30.0, 15), testsignals::pinkNoise(n, 3.0, 16))})
    {
        const Stereo y = runSweetener(48000.0, x, {0.0f, 0.0f, 100.0f});
        double worst = 0.0;
        for (int i = 0; i < n; ++i)
        {
            // Summed in double so that the test adds no float rounding of its own to the error it
            // measures.
            const double inSum = (double)x.left[(size_t)i] + x.right[(size_t)i];
            const double outSum = (double)y.left[(size_t)i] + y.right[(size_t)i];
            // The error is taken relative to the larger output sample, since float rounding grows
            // with the value. The tiny floor avoids dividing by zero when both outputs are 0.
            const double scale =
                std::max({std::abs(y.left[(size_t)i]), std::abs(y.right[(size_t)i]), 1e-30f});
            worst = std::max(worst, std::abs(outSum - inSum) / scale);
        }
        // Storing a channel as float costs at most half an epsilon of its size, so the two
        // channels together account for one epsilon and the bound leaves another in reserve.
        EXPECT_LT(worst, 2.0 * std::numeric_limits<float>::epsilon());
    }
    // ... while the side of the detailed programme did grow.
    const Stereo y = runSweetener(48000.0, detailed, {0.0f, 0.0f, 100.0f});
    EXPECT_GT(testsignals::rms(sum(y.left, y.right, -1.0)),
              1.1 * testsignals::rms(sum(detailed.left, detailed.right, -1.0)));
}

TEST(Wide, MonoInputIsUnchanged)
{
    // Equal channels have a side of exactly zero, so there is no detail to add and the result is
    // bit exact, not just close as in the test above.
    const Signal x = testsignals::pinkNoise(2 * 48000, 0.3, 15);
    const Stereo y = runSweetener(48000.0, mono(x), {0.0f, 0.0f, 100.0f});
    EXPECT_TRUE(bitIdentical(y.left, x));
    EXPECT_TRUE(bitIdentical(y.right, x));
}

// A band whose side carries half or more of its energy gets no detail (after the band powers
// have settled); a mid-heavy, decorrelated programme does get some.
TEST(Wide, SideHeavyProgrammeGetsNothing)
{
    const int n = 3 * 48000;
    const int settled = 48000;
    const Signal a = testsignals::pinkNoise(n, 0.1, 16);
    const Signal b = testsignals::pinkNoise(n, 0.1, 17);
    // Mid and side noise have the same nominal level, so a gain of 1.6 gives the side 2.56 / 3.56
    // = 72 % of the energy. That is clear of the 50 % limit, which leaves room for the noise to
    // vary from band to band.
    for (double sideGain : {1.6, 3.0, 10.0})
    {
        const Stereo x = midSide(a, scaled(b, sideGain));
        const Stereo y = runSweetener(48000.0, x, {0.0f, 0.0f, 100.0f});
        // Compared from one second on, because the band powers start unsettled and may let some
        // detail through at first.
        EXPECT_TRUE(bitIdentical(y.left, x.left, settled)) << sideGain;
        EXPECT_TRUE(bitIdentical(y.right, x.right, settled)) << sideGain;
    }
    // Here the side has 0.04 / 1.04, about 4 % of the energy, well inside the range where detail
    // is given in full.
    const Stereo midHeavy = midSide(a, scaled(b, 0.2));
    const Stereo y = runSweetener(48000.0, midHeavy, {0.0f, 0.0f, 100.0f});
    const Signal sideIn = sum(midHeavy.left, midHeavy.right, -1.0);
    const Signal sideOut = sum(y.left, y.right, -1.0);
    EXPECT_GT(testsignals::rmsDb(slice(sideOut, settled, n - settled)) -
                  testsignals::rmsDb(slice(sideIn, settled, n - settled)),
              0.5);
}

// Mid and side tones in quadrature are fully decorrelated. Every band then aims at
// fade(share) * min(G, cap), where cap lets the side reach the mid minus 3 dB and G is the
// boost, 4.8 dB at 100 % WIDE (half of it in dB for the air band) and 4.8 * w^1.21 dB at
// w = WIDE / 100; the side's gain at the tone is 1 plus the sum of the bands' detail
// filters weighted by those gains.
struct CapCase
{
    const char* name;
    double frequency;
    double sideDb; // side tone level relative to the mid tone
    bool capBinds; // the cap is below the boost in the tone's own band
    float space = 100.0f;
    double boostDb = 4.8; // the boost law's value at that WIDE amount
};

class WideCap : public ::testing::TestWithParam<CapCase>
{
};

TEST_P(WideCap, DetailGainFollowsBoostCapAndShareFade)
{
    const auto& p = GetParam();
    const double fs = 48000.0;
    const int n = 12 * 48000;
    // The last half second of twelve, when the gains have settled. It holds whole cycles of the
    // tones used, for example 650 at 1300 Hz.
    const int window = 24000;
    const double sideRatio = std::pow(10.0, p.sideDb / 20.0);
    const Signal mid = testsignals::sine(p.frequency, fs, n, 0.3);
    const Signal side = testsignals::sine(p.frequency, fs, n, 0.3 * sideRatio, 0.5 * 3.14159265358979323846);
    const Stereo x = midSide(mid, side);
    const Stereo y = runSweetener(fs, x, {0.0f, 0.0f, p.space});

    // Side share of the total energy. The fade is 1 up to a share of 0.15 and falls smoothly to 0
    // at 0.5. At -5 dB the share is 0.240, q is 0.742 and the fade is 0.835.
    const double share = sideRatio * sideRatio / (1.0 + sideRatio * sideRatio);
    const double q = std::clamp((0.5 - share) / 0.35, 0.0, 1.0);
    const double fade = q * q * (3.0 - 2.0 * q);
    // 0.7079 is -3 dB as a factor. At -5 dB the side ratio is 0.562 and the cap 0.259, well below
    // the full boost of 0.738. A side already above that limit would give a negative value, which
    // the max turns into no detail instead of a cut.
    const double cap = std::max(0.70794578438413791 / sideRatio - 1.0, 0.0);
    const double full = std::pow(10.0, p.boostDb / 20.0) - 1.0;
    // These are the amounts added to the dry side, hence the -1. Dividing by 40 instead of 20
    // halves the air band's boost in dB: 2.4 dB, or 0.318, at 100 %.
    const double boost[4] = {full, full, full, std::pow(10.0, p.boostDb / 40.0) - 1.0};
    const Section detail[4] = {bandPass(fs, 600, 1.0), bandPass(fs, 1300, 1.0), bandPass(fs, 2800, 1.0),
                               bandPass(fs, 9000, 0.7)};
    // Starts at 1 for the dry side. The sum is complex because bands not centred on the tone shift
    // its phase, so adding magnitudes would overstate the gain.
    std::complex<double> gain = 1.0, uncappedGain = 1.0;
    for (int b = 0; b < 4; ++b)
    {
        gain += fade * std::min(boost[b], cap) * detail[b].response(p.frequency, fs);
        uncappedGain += fade * boost[b] * detail[b].response(p.frequency, fs);
    }

    const Signal sideOut = sum(y.left, y.right, -1.0);
    // sideOut is left minus right and so twice the output side, while side is the plain signal;
    // the 2.0 makes up for that.
    const double measuredDb =
        20.0 * std::log10(toneAmplitude(sideOut, n - window, window, p.frequency, fs) /
                          (2.0 * toneAmplitude(side, n - window, window, p.frequency, fs)));
    EXPECT_NEAR(measuredDb, 20.0 * std::log10(std::abs(gain)), 0.02);
    if (p.capBinds)
    {
        // Requires the cap to cost at least 0.3 dB, so a case marked as capped cannot pass with a
        // cap that has no effect.
        EXPECT_LT(measuredDb, 20.0 * std::log10(std::abs(uncappedGain)) - 0.3);
    }
}

// The air band needs -5 dB for its cap to bind: at -7 dB the cap is 0.585, above that band's boost
// of 0.318. The boosts below 100 % follow the law above: at 50 %, 0.5^1.21 is 0.432, which gives
// 2.075 dB.
INSTANTIATE_TEST_SUITE_P(Wide, WideCap,
                         ::testing::Values(CapCase{"QuietSideFullBoost", 1300.0, -20.0, false},
                                           CapCase{"CapAtMinus7dB", 1300.0, -7.0, true},
                                           CapCase{"CapAndFadeAtMinus5dB", 1300.0, -5.0, true},
                                           CapCase{"LowBandCap", 600.0, -7.0, true},
                                           CapCase{"AirBandQuiet", 9000.0, -20.0, false},
                                           CapCase{"AirBandCap", 9000.0, -5.0, true},
                                           CapCase{"QuarterWide", 1300.0, -20.0, false, 25.0f, 0.897},
                                           CapCase{"HalfWide", 1300.0, -20.0, false, 50.0f, 2.075},
                                           CapCase{"HalfWideAirBand", 9000.0, -20.0, false, 50.0f, 2.075},
                                           CapCase{"ThreeQuartersWide", 1300.0, -20.0, false, 75.0f, 3.388}),
                         [](const auto& c) { return std::string(c.param.name); });

// Turning space to 0 ramps the amount down, lets the band gains fall to exactly 0 and then
// leaves the signal untouched; the cleared state makes a later start identical to a fresh one.
TEST(Wide, GoesIdleOnceReleasedAndRestartsFresh)
{
    const double fs = 48000.0;
    const int n = 12 * 48000;
    // Both switch points are multiples of the 480-sample block, so the control changes exactly at
    // these samples and the slices below line up with it.
    const int off = 2 * 48000, on = 10 * 48000;
    const Stereo x = midSide(testsignals::pinkNoise(n, 0.2, 18), testsignals::pinkNoise(n, 0.04, 19));
    const auto space = [&](int start) { return start < off || start >= on ? 100.0f : 0.0f; };

    juce::ScopedNoDenormals noDenormals;
    LiteSweetener sweetener;
    setTone(sweetener, 0.0f, 0.0f, 100.0f);
    sweetener.prepare(fs, 480);
    const Stereo y = runInBlocks(x, {480},
                                 [&](float* l, float* r, int count, int start)
                                 {
                                     setTone(sweetener, 0.0f, 0.0f, space(start));
                                     sweetener.process(l, r, count);
                                 });

    EXPECT_FALSE(bitIdentical(y.left, x.left, off, 48000)); // still releasing
    // The release gets six seconds; the remaining two before the restart must match exactly, which
    // gains that had merely become small would not ensure.
    EXPECT_TRUE(bitIdentical(y.left, x.left, off + 6 * 48000, on - off - 6 * 48000));
    EXPECT_TRUE(bitIdentical(y.right, x.right, off + 6 * 48000, on - off - 6 * 48000));

    LiteSweetener fresh;
    // Prepared first and turned up afterwards, the reverse of the order above. The fresh instance
    // then ramps in from 0 as the running one does at sample on; set before prepare, it would
    // start at full and differ.
    fresh.prepare(fs, 480);
    setTone(fresh, 0.0f, 0.0f, 100.0f);
    const Stereo tail = runInBlocks(stereo(slice(x.left, on, n - on), slice(x.right, on, n - on)), {480},
                                    [&](float* l, float* r, int count, int) { fresh.process(l, r, count); });
    EXPECT_TRUE(bitIdentical(slice(y.left, on, n - on), tail.left));
    EXPECT_TRUE(bitIdentical(slice(y.right, on, n - on), tail.right));
    // Makes sure the matching tails contain real processing and are not two untouched copies of
    // the input.
    EXPECT_FALSE(bitIdentical(tail.left, slice(x.left, on, n - on)));
}
