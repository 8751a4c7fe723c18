#include "dsp/bus/LiteSweetener.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace
{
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

double onePoleCoeff(double seconds, double rate)
{
    return 1.0 - std::exp(-1.0 / (seconds * rate));
}

/** Smooth step from 1 at a side share of 15 % to 0 at 50 %. */
double sideShareFade(double share) noexcept
{
    const double q = std::clamp((0.5 - share) / 0.35, 0.0, 1.0);
    return q * q * (3.0 - 2.0 * q);
}

double blend(double dry, double wet, double amount) noexcept
{
    return dry + amount * (wet - dry);
}
} // namespace

//==============================================================================
void LiteSweetener::WideBand::clear() noexcept
{
    for (auto& pair : midFilter)
        pair.reset();
    for (auto& pair : sideFilter)
        pair.reset();
    detail.reset();
    midPower = sidePower = cross = 0.0;
    smoothedTarget = 0.0;
    gain = gainStep = 0.0;
}

double LiteSweetener::amountFromPercent(float value) noexcept
{
    return std::isfinite(value) ? std::clamp((double)value * 0.01, 0.0, 1.0) : 0.0;
}

//==============================================================================
void LiteSweetener::prepare(double sampleRate, float smile, float clarity, float space)
{
    const double fs = std::isfinite(sampleRate) && sampleRate >= 1000.0 ? sampleRate : 48000.0;

    const Biquad warmth[3] = {Biquad::lowShelf(fs, 100.0, 2.0, 0.7), Biquad::peak(fs, 250.0, 1.5, 0.7),
                              Biquad::highShelf(fs, 5000.0, -3.0, 0.5)};
    for (size_t s = 0; s < 3; ++s)
    {
        warmthLeft[s].setDesign(warmth[s]);
        warmthRight[s].setDesign(warmth[s]);
    }

    const Biquad presence[2] = {Biquad::peak(fs, 2000.0, 2.0, 0.7), Biquad::highShelf(fs, 12000.0, 2.0, 0.7)};
    for (size_t s = 0; s < 2; ++s)
    {
        clarityLeft[s].setDesign(presence[s]);
        clarityRight[s].setDesign(presence[s]);
    }

    const int rampSamples = (int)std::floor(0.05 * fs);
    warmthAmount.reset(rampSamples);
    clarityAmount.reset(rampSamples);
    widthAmount.reset(rampSamples);

    wideRate = fs >= 8000.0 ? fs : 48000.0;
    wideHop = std::max(1, (int)std::lround(wideRate / 1000.0));
    const double controlRate = wideRate / wideHop;
    for (size_t b = 0; b < wideBands.size(); ++b)
    {
        const auto& design = wideBandDesigns[b];
        auto& band = wideBands[b];
        const auto highPass = ButterworthPair::highPass(wideRate, design.lowEdge);
        const auto lowPass = ButterworthPair::lowPass(wideRate, design.highEdge);
        band.midFilter = {highPass, lowPass};
        band.sideFilter = {highPass, lowPass};
        band.detail = Biquad::bandPass(wideRate, design.detailCentre, design.detailQ);
    }
    widePowerCoeff = onePoleCoeff(0.3, wideRate);
    wideRiseCoeff = onePoleCoeff(1.5, controlRate);
    wideFallCoeff = onePoleCoeff(0.3, controlRate);
    wideFastFallCoeff = onePoleCoeff(0.025, controlRate);

    reset(smile, clarity, space);
}

void LiteSweetener::reset(float smile, float clarity, float space)
{
    clearState();
    warmthAmount.setCurrentAndTargetValue(amountFromPercent(smile));
    clarityAmount.setCurrentAndTargetValue(amountFromPercent(clarity));
    widthAmount.setCurrentAndTargetValue(amountFromPercent(space));
}

void LiteSweetener::clearState() noexcept
{
    for (auto* chain : {&warmthLeft, &warmthRight})
        for (auto& section : *chain)
            section.reset();
    for (auto* chain : {&clarityLeft, &clarityRight})
        for (auto& section : *chain)
            section.reset();
    for (auto& band : wideBands)
        band.clear();
    wideCounter = 0;
    wideIdle = false;
}

//==============================================================================
void LiteSweetener::process(float* left, float* right, int numSamples, float smile, float clarity,
                            float space)
{
    warmthAmount.setTargetValue(amountFromPercent(smile));
    clarityAmount.setTargetValue(amountFromPercent(clarity));
    widthAmount.setTargetValue(amountFromPercent(space));

    for (int i = 0; i < numSamples; ++i)
    {
        double l = left[i];
        double r = right != nullptr ? (double)right[i] : l;

        // WARMTH: the sections always run so that their state stays current.
        const double warmL = warmthLeft[2].process(warmthLeft[1].process(warmthLeft[0].process(l)));
        const double warmR = warmthRight[2].process(warmthRight[1].process(warmthRight[0].process(r)));
        const double w = warmthAmount.getNextValue();
        l = blend(l, warmL, w);
        r = blend(r, warmR, w);

        // CLARITY tone curve, on the warmed signal.
        const double clearL = clarityLeft[1].process(clarityLeft[0].process(l));
        const double clearR = clarityRight[1].process(clarityRight[0].process(r));
        const double c = clarityAmount.getNextValue();
        l = blend(l, clearL, c);
        r = blend(r, clearR, c);

        processWide(l, r, widthAmount.getNextValue());

        left[i] = (float)l;
        if (right != nullptr)
            right[i] = (float)r;
    }
}

bool LiteSweetener::wideBandsAtRest() const noexcept
{
    return std::all_of(wideBands.begin(), wideBands.end(), [](const WideBand& b) { return b.atRest(); });
}

void LiteSweetener::processWide(double& left, double& right, double width) noexcept
{
    if (width <= 0.0 && wideBandsAtRest())
    {
        if (!wideIdle)
        {
            for (auto& band : wideBands)
                band.clear();
            wideCounter = 0;
            wideIdle = true;
        }
        return;
    }
    wideIdle = false;

    const double mid = (left + right) * 0.5;
    const double side = (left - right) * 0.5;
    const double c = widePowerCoeff;
    double detail = 0.0;
    for (auto& band : wideBands)
    {
        const double mB = band.midFilter[1].process(band.midFilter[0].process(mid));
        const double sB = band.sideFilter[1].process(band.sideFilter[0].process(side));
        band.midPower += (mB * mB - band.midPower) * c;
        band.sidePower += (sB * sB - band.sidePower) * c;
        band.cross += (sB * mB - band.cross) * c;
        band.gain += band.gainStep;
        detail += band.gain * band.detail.process(side);
    }

    // The side grows by the detail; the mid stays as it was.
    left += detail;
    right -= detail;

    if (++wideCounter >= wideHop)
    {
        wideCounter = 0;
        updateWideGains(width);
    }
}

void LiteSweetener::updateWideGains(double width) noexcept
{
    const double boostDb = 4.8 * std::pow(std::max(width, 0.0), 1.21);
    const double fullBoost = std::pow(10.0, boostDb / 20.0) - 1.0;
    const double halfBoost = std::pow(10.0, boostDb / 40.0) - 1.0;

    for (size_t b = 0; b < wideBands.size(); ++b)
    {
        auto& band = wideBands[b];
        const double boost = wideBandDesigns[b].halfBoost ? halfBoost : fullBoost;

        const double mp = std::max(band.midPower, 1.0e-30);
        const double sp = std::max(band.sidePower, 1.0e-30);
        const double share = sp / (mp + sp);
        const double coherence = band.cross * band.cross / (mp * sp);
        const double decorrelation = coherence < 0.0 ? 1.0 : 1.0 - std::min(coherence, 1.0);
        const double cap = std::max(std::sqrt(mp / sp) * minus3Db - 1.0, 0.0);
        const double target = sideShareFade(share) * std::clamp(decorrelation * boost, 0.0, cap);

        const double coeff = target > band.smoothedTarget ? wideRiseCoeff
                             : share > 0.5                ? wideFastFallCoeff
                                                          : wideFallCoeff;
        band.smoothedTarget += (target - band.smoothedTarget) * coeff;
        if (band.smoothedTarget < 1.0e-7 && target == 0.0)
            band.smoothedTarget = 0.0;

        band.gainStep = (band.smoothedTarget - band.gain) / wideHop;
        if (band.smoothedTarget == 0.0 && std::abs(band.gain) < 1.0e-12)
            band.gain = band.gainStep = 0.0;
    }
}
