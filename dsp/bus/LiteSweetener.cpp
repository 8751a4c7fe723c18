/*
 * Each chunk is widened to double, run through the tone curves and then the widener, and written
 * back to float. The widener works at two rates: addSideDetail() filters, measures band powers and
 * ramps the gains per sample, while updateWideGains() turns those powers into new ramps once per
 * hop. applyWide() splits the chunk at the hop boundaries, and its counter carries over, so the
 * update rhythm does not depend on block size. prepare() sets the filters, hop and coefficients
 * and has to run before process().
 */
#include "dsp/bus/LiteSweetener.h"

#include "dsp/VectorClones.h"
#include "dsp/common/ButterworthPair.h"
#include "dsp/common/SmoothedBlock.h"
#include "dsp/common/StageSettings.h"

#include <algorithm>
#include <cmath>

using mirel::stagesettings::onePoleCoefficient;

namespace
{
// The edges bound the band whose mid and side powers are measured; centre and Q shape the
// band-pass whose output is added to the side.
struct WideBandDesign
{
    double lowEdge, highEdge, detailCentre, detailQ;
    bool halfBoost; // the boost in dB is halved for the air band
};

constexpr WideBandDesign wideBandDesigns[4] = {
    {400.0, 900.0, 600.0, 1.0, false},
    {900.0, 2000.0, 1300.0, 1.0, false},
    {2000.0, 4500.0, 2800.0, 1.0, false},
    {5000.0, 16000.0, 9000.0, 0.7, true},
};

/** The side level of a band may reach its mid level minus 3 dB, no more. */
constexpr double minus3Db = 0.70794578438413791;

// An amount of 0 leaves a finite signal as it was; 1 gives the wet signal, up to rounding.
template <typename Vector> inline void blend(Vector& dry, const Vector& wet, double amount) noexcept
{
    dry = dry + amount * (wet - dry);
}
} // namespace

//==============================================================================
void LiteSweetener::WideBands::clear() noexcept
{
    for (auto& section : midFilter)
        section.reset();
    for (auto& section : sideFilter)
        section.reset();
    detail.reset();
    midPower = sidePower = cross = Double4{};
    smoothedTarget = Double4{};
    gain = gainStep = Double4{};
}

// All three are checked because the target can already be 0 while the gain is still ramping down.
bool LiteSweetener::WideBands::atRest() const noexcept
{
    for (int b = 0; b < numWideBands; ++b)
        if (smoothedTarget[b] != 0.0 || gain[b] != 0.0 || gainStep[b] != 0.0)
            return false;
    return true;
}

//==============================================================================
void LiteSweetener::prepare(double sampleRate, int /*maxBlock*/)
{
    const double fs = std::isfinite(sampleRate) && sampleRate >= 1000.0 ? sampleRate : 48000.0;

    const Biquad warmthDesigns[3] = {Biquad::lowShelf(fs, 100.0, 2.0, 0.7), Biquad::peak(fs, 250.0, 1.5, 0.7),
                                     Biquad::highShelf(fs, 5000.0, -3.0, 0.5)};
    for (size_t s = 0; s < warmth.size(); ++s)
        for (int channel = 0; channel < 2; ++channel)
            warmth[s].setLane(channel, warmthDesigns[s]);

    const Biquad presence[2] = {Biquad::peak(fs, 2000.0, 2.0, 0.7), Biquad::highShelf(fs, 12000.0, 2.0, 0.7)};
    for (size_t s = 0; s < clarityCurve.size(); ++s)
        for (int channel = 0; channel < 2; ++channel)
            clarityCurve[s].setLane(channel, presence[s]);

    const int rampSamples = (int)std::floor(0.05 * fs);
    warmthAmount.reset(rampSamples);
    clarityAmount.reset(rampSamples);
    widthAmount.reset(rampSamples);

    // Below 8 kHz the tone curves keep the real rate, but the widener is designed as for 48 kHz.
    wideRate = fs >= 8000.0 ? fs : 48000.0;
    // At 44.1 kHz the hop is 44 samples, so updates come at about 1002 Hz. The exact control rate
    // is used below for the rise and fall coefficients, which are applied once per hop; the power
    // coefficient is applied per sample.
    wideHop = std::max(1, (int)std::lround(wideRate / 1000.0));
    const double controlRate = wideRate / wideHop;
    for (int b = 0; b < numWideBands; ++b)
    {
        const auto& design = wideBandDesigns[b];
        const auto highPass = ButterworthPair::highPass(wideRate, design.lowEdge);
        const auto lowPass = ButterworthPair::lowPass(wideRate, design.highEdge);
        const Biquad sections[4] = {highPass.first, highPass.second, lowPass.first, lowPass.second};
        for (size_t s = 0; s < 4; ++s)
        {
            // Mid and side need identical filters: a phase difference between them would falsify
            // the cross power and so the coherence.
            wide.midFilter[s].setLane(b, sections[s]);
            wide.sideFilter[s].setLane(b, sections[s]);
        }
        wide.detail.setLane(b, Biquad::bandPass(wideRate, design.detailCentre, design.detailQ));
    }
    widePowerCoeff = onePoleCoefficient(0.3, wideRate);
    wideRiseCoeff = onePoleCoefficient(1.5, controlRate);
    wideFallCoeff = onePoleCoefficient(0.3, controlRate);
    wideFastFallCoeff = onePoleCoefficient(0.025, controlRate);

    reset();
}

// The setters only store a target; the glide begins with the next process() call, or reset() jumps
// to it.
void LiteSweetener::setWarmth(double amount) noexcept
{
    warmthTarget = mirel::stagesettings::amountWithin(amount, 0.0);
}

void LiteSweetener::setClarity(double amount) noexcept
{
    clarityTarget = mirel::stagesettings::amountWithin(amount, 0.0);
}

void LiteSweetener::setWidth(double amount) noexcept
{
    widthTarget = mirel::stagesettings::amountWithin(amount, 0.0);
}

void LiteSweetener::reset()
{
    clearState();
    warmthAmount.setCurrentAndTargetValue(warmthTarget);
    clarityAmount.setCurrentAndTargetValue(clarityTarget);
    widthAmount.setCurrentAndTargetValue(widthTarget);
}

// Leaves the amounts alone. The cleared counter makes the next control update come a full hop
// later.
void LiteSweetener::clearState() noexcept
{
    for (auto& section : warmth)
        section.reset();
    for (auto& section : clarityCurve)
        section.reset();
    wide.clear();
    wideCounter = 0;
    wideIdle = false;
}

//==============================================================================
MIREL_VECTOR_CLONES
void LiteSweetener::process(float* left, float* right, int numSamples)
{
    warmthAmount.setTargetValue(warmthTarget);
    clarityAmount.setTargetValue(clarityTarget);
    widthAmount.setTargetValue(widthTarget);

    for (int start = 0; start < numSamples; start += chunkLength)
    {
        const int n = std::min(chunkLength, numSamples - start);
        float* l = left + start;
        float* r = right != nullptr ? right + start : nullptr;

        takeSmoothedValues(warmthAmount, warmthChunk.data(), n);
        takeSmoothedValues(clarityAmount, clarityChunk.data(), n);
        takeSmoothedValues(widthAmount, widthChunk.data(), n);

        // A mono buffer feeds both lanes, so the side is 0 and the widener adds nothing.
        applyToneCurves(l, r != nullptr ? r : l, n);
        applyWide(n);

        for (int i = 0; i < n; ++i)
            l[i] = (float)leftChunk[(size_t)i];
        if (r != nullptr)
            for (int i = 0; i < n; ++i)
                r[i] = (float)rightChunk[(size_t)i];
    }
}

MIREL_ALWAYS_INLINE void LiteSweetener::applyToneCurves(const float* left, const float* right, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        Double2 x = {left[i], right[i]};

        // WARMTH: the sections always run so that their state stays current.
        Double2 warm = x;
        for (auto& section : warmth)
            section.process(warm);
        blend(x, warm, warmthChunk[(size_t)i]);

        // CLARITY tone curve, on the warmed signal.
        Double2 clear = x;
        for (auto& section : clarityCurve)
            section.process(clear);
        blend(x, clear, clarityChunk[(size_t)i]);

        leftChunk[(size_t)i] = x[0];
        rightChunk[(size_t)i] = x[1];
    }
}

MIREL_ALWAYS_INLINE void LiteSweetener::applyWide(int n) noexcept
{
    for (int i = 0; i < n;)
    {
        // At rest with the control at 0, WIDE is idle: it clears its state once and does nothing.
        const bool atRest = wide.atRest();
        if (atRest && widthChunk[(size_t)i] <= 0.0)
        {
            if (!wideIdle)
            {
                // Old filter and power state would otherwise be heard, or steer the gains, when
                // the control is raised again.
                wide.clear();
                wideCounter = 0;
                wideIdle = true;
            }
            ++i;
            continue;
        }
        wideIdle = false;

        // Run up to the next control update, and while at rest only as long as the control is up.
        int end = std::min(n, i + (wideHop - wideCounter));
        // The width at i is above 0 in this case, so the search ends after i and the loop still
        // advances. Samples from the first zero on go to the idle branch.
        if (atRest)
            end = (int)(std::find_if(widthChunk.begin() + i, widthChunk.begin() + end,
                                     [](double width) { return width <= 0.0; }) -
                        widthChunk.begin());

        addSideDetail(i, end);
        wideCounter += end - i;
        i = end;

        // The new gain steps apply from the next sample on.
        if (wideCounter >= wideHop)
        {
            wideCounter = 0;
            // Updates go on after the control reaches 0: the boost is then 0, and the gains ramp
            // down to rest instead of being cut off.
            updateWideGains(widthChunk[(size_t)(end - 1)]);
        }
    }
}

MIREL_ALWAYS_INLINE void LiteSweetener::addSideDetail(int begin, int end) noexcept
{
    const double c = widePowerCoeff;
    for (int i = begin; i < end; ++i)
    {
        const double l = leftChunk[(size_t)i];
        const double r = rightChunk[(size_t)i];
        const double mid = (l + r) * 0.5;
        const double side = (l - r) * 0.5;

        Double4 midBand, sideBand, detail;
        mirel::simd::splat(midBand, mid);
        mirel::simd::splat(sideBand, side);
        mirel::simd::splat(detail, side);
        for (size_t s = 0; s < 4; ++s)
        {
            wide.midFilter[s].process(midBand);
            wide.sideFilter[s].process(sideBand);
        }
        wide.detail.process(detail);

        wide.midPower += (midBand * midBand - wide.midPower) * c;
        wide.sidePower += (sideBand * sideBand - wide.sidePower) * c;
        wide.cross += (sideBand * midBand - wide.cross) * c;
        // The gain steps before it is used, so the last sample of the hop gets the full new value.
        wide.gain += wide.gainStep;

        const Double4 added = wide.gain * detail;
        double delta = 0.0;
        for (int b = 0; b < numWideBands; ++b)
            delta += added[b];

        // The side grows by the detail; the mid stays as it was.
        leftChunk[(size_t)i] = l + delta;
        rightChunk[(size_t)i] = r - delta;
    }
}

MIREL_ALWAYS_INLINE void LiteSweetener::updateWideGains(double width) noexcept
{
    // The powers are recomputed only when the width changes; the initial -1 lies outside the range
    // of amounts, so the first update fills the cache. Subtracting 1 leaves just the part to add
    // to the existing side: at full width 4.8 dB gives 0.738, and half of it in dB gives 0.318.
    if (width != boostCache.width)
    {
        const double boostDb = 4.8 * std::pow(std::max(width, 0.0), 1.21);
        boostCache = {width, std::pow(10.0, boostDb / 20.0) - 1.0, std::pow(10.0, boostDb / 40.0) - 1.0};
    }
    // The lanes follow the order of wideBandDesigns, so the air band, which is last, takes the
    // half boost.
    const Double4 boost = {boostCache.fullBoost, boostCache.fullBoost, boostCache.fullBoost,
                           boostCache.halfBoost};

    // One lane per band.
    const Double4 mp = wide.midPower < 1.0e-30 ? 1.0e-30 : wide.midPower;
    const Double4 sp = wide.sidePower < 1.0e-30 ? 1.0e-30 : wide.sidePower;
    const Double4 share = sp / (mp + sp);
    // Close to 1 when the side is a scaled copy of the mid, as with a single panned source, which
    // therefore gets no boost; 0 when the two are unrelated.
    const Double4 coherence = wide.cross * wide.cross / (mp * sp);
    const Double4 decorrelation = coherence < 0.0 ? 1.0 : 1.0 - (1.0 < coherence ? 1.0 : coherence);
    Double4 level = mp / sp;
    mirel::simd::sqrtInPlace(level);
    // The largest gain that keeps side * (1 + gain) within the limit. Mid power 4 and side power 1
    // give a level of 2 and a cap of 0.416.
    const Double4 headroom = level * minus3Db - 1.0;
    const Double4 cap = headroom < 0.0 ? 0.0 : headroom;

    // Smooth step from 1 at a side share of 15 % to 0 at 50 %.
    Double4 q = (0.5 - share) / 0.35;
    q = q < 0.0 ? 0.0 : (1.0 < q ? 1.0 : q);
    const Double4 fade = q * q * (3.0 - 2.0 * q);
    const Double4 wanted = decorrelation * boost;
    // Continuing that example, the share of 0.2 gives a fade of 0.945. Uncorrelated at full width,
    // 0.738 is wanted, the cap holds it at 0.416, and the target is 0.393.
    const Double4 target = fade * (wanted < 0.0 ? 0.0 : (cap < wanted ? cap : wanted));

    Double4 smoothed = wide.smoothedTarget;
    // Gains rise slowly and fall faster, fastest once the side carries more power than the mid.
    const Double4 coeff =
        target > smoothed ? wideRiseCoeff : (share > 0.5 ? wideFastFallCoeff : wideFallCoeff);
    smoothed += (target - smoothed) * coeff;
    // The smoothing alone would only creep towards 0, and atRest() needs exactly 0. The single &
    // combines the two masks lane by lane.
    smoothed = ((smoothed < 1.0e-7) & (target == 0.0)) ? 0.0 : smoothed;
    wide.smoothedTarget = smoothed;

    // Starting from the current gain, the ramp lands on the smoothed target after one hop.
    wide.gainStep = (smoothed - wide.gain) / (double)wideHop;
    // Rounding can leave a trace of gain at the end of the last ramp; without clearing it the
    // widener might never come to rest.
    const auto home = (smoothed == 0.0) & ((wide.gain < 0.0 ? -wide.gain : wide.gain) < 1.0e-12);
    wide.gain = home ? 0.0 : wide.gain;
    wide.gainStep = home ? 0.0 : wide.gainStep;
}
