#include "dsp/bus/ClaritySafetyNets.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace
{
/** 4 dB: the 5..10 kHz band counts as sibilant when it exceeds the 1..3 kHz band by more. */
constexpr double sibilanceMargin = 2.5118864315095801;
constexpr double powerFloor = 1.0e-10;

double onePoleCoeff(double seconds, double rate)
{
    return 1.0 - std::exp(-1.0 / (seconds * rate));
}

/** Level difference in dB of two band powers; false when either is below the floor. */
bool powerRatioDb(double numerator, double denominator, double& db) noexcept
{
    if (numerator < powerFloor || denominator < powerFloor)
        return false;
    db = 10.0 * std::log10(numerator / denominator);
    return true;
}
} // namespace

float ClaritySafetyNets::amountFromPercent(float value) noexcept
{
    return std::isfinite(value) ? std::clamp(value * 0.01f, 0.0f, 1.0f) : 0.0f;
}

//==============================================================================
void ClaritySafetyNets::prepare(double sampleRate, float clarity)
{
    rate = std::isfinite(sampleRate) && sampleRate >= 8000.0 ? sampleRate : 48000.0;
    hop = std::max(1, (int)std::lround(rate / 3000.0));
    const double controlRate = rate / hop;
    warmUpNets12 = (int)std::lround(0.5 * controlRate);
    warmUpNet3 = (int)std::lround(0.05 * controlRate);

    lowMidHighPass = ButterworthPair::highPass(rate, 200.0);
    lowMidLowPass = ButterworthPair::lowPass(rate, 500.0);
    presenceHighPass = ButterworthPair::highPass(rate, 1000.0);
    p14LowPass = ButterworthPair::lowPass(rate, 4000.0);
    p125LowPass = ButterworthPair::lowPass(rate, 2500.0);
    p13LowPass = ButterworthPair::lowPass(rate, 3000.0);
    harshHighPass = ButterworthPair::highPass(rate, 2500.0);
    harshLowPass = ButterworthPair::lowPass(rate, 5000.0);
    sibilanceHighPass = ButterworthPair::highPass(rate, 5000.0);
    sibilanceLowPass = ButterworthPair::lowPass(rate, 10000.0);

    lowMidLeft = lowMidRight = Biquad::bandPass(rate, 320.0, 0.7);
    harshLeft = harshRight = Biquad::bandPass(rate, 3500.0, 1.0);
    sibilanceMid = Biquad::bandPass(rate, 7000.0, 0.9);

    slowCoeff = onePoleCoeff(1.0, rate);
    mediumCoeff = onePoleCoeff(0.05, rate);
    fastCoeff = onePoleCoeff(0.005, rate);
    attack12 = onePoleCoeff(0.1, controlRate);
    release12 = onePoleCoeff(0.5, controlRate);
    attack3 = onePoleCoeff(0.001, controlRate);
    release3 = onePoleCoeff(0.06, controlRate);

    strength.reset((int)std::floor(0.08 * rate));
    reset(clarity);
}

void ClaritySafetyNets::reset(float clarity)
{
    clearState();
    idle = false;
    strength.setCurrentAndTargetValue(amountFromPercent(clarity));
}

void ClaritySafetyNets::clearState() noexcept
{
    for (auto* pair : {&lowMidHighPass, &lowMidLowPass, &presenceHighPass, &p14LowPass, &p125LowPass,
                       &p13LowPass, &harshHighPass, &harshLowPass, &sibilanceHighPass, &sibilanceLowPass})
        pair->reset();
    for (auto* bandPass : {&lowMidLeft, &lowMidRight, &harshLeft, &harshRight, &sibilanceMid})
        bandPass->reset();

    lowMidPower = p14Power = p255Power = p125Power = p13Power = sibilancePower = 0.0;
    cutDb = {0.0, 0.0, 0.0};
    gain = {1.0, 1.0, 1.0};
    gainStep = {0.0, 0.0, 0.0};
    intervalCounter = 0;
    warmUpCounter = 0;
    clarityNetsDb = 0.0f;
}

//==============================================================================
void ClaritySafetyNets::process(float* left, float* right, int numSamples, float clarity)
{
    clarityNetsDb = 0.0f;
    if (right == nullptr)
        return;

    strength.setTargetValue(amountFromPercent(clarity));

    const bool released =
        cutDb == std::array<double, 3>{} && gainsAreUnity() && gainStep == std::array<double, 3>{};
    if (strength.getTargetValue() <= 0.0f && !strength.isSmoothing() && released)
    {
        if (!idle)
        {
            clearState();
            idle = true;
        }
        return;
    }
    idle = false;

    double minimumGain = 1.0;
    for (int i = 0; i < numSamples; ++i)
    {
        const double k = std::min(2.0 * (double)strength.getNextValue(), 1.0);

        if (!std::isfinite(left[i] + right[i]))
            continue;

        const double l = left[i];
        const double r = right[i];
        detect((l + r) * 0.5);

        if (++intervalCounter >= hop)
        {
            intervalCounter = 0;
            updateCuts(k);
        }

        for (size_t net = 0; net < 3; ++net)
            gain[net] += gainStep[net];

        // The band-passes run on every sample so that their state stays current.
        const double l1 = l + (gain[0] - 1.0) * lowMidLeft.process(l);
        const double r1 = r + (gain[0] - 1.0) * lowMidRight.process(r);
        const double l2 = l1 + (gain[1] - 1.0) * harshLeft.process(l1);
        const double r2 = r1 + (gain[1] - 1.0) * harshRight.process(r1);
        const double sibilance = (gain[2] - 1.0) * sibilanceMid.process((l2 + r2) * 0.5);

        if (gainsAreUnity())
            continue;

        left[i] = (float)(l2 + sibilance);
        right[i] = (float)(r2 + sibilance);
        minimumGain = std::min({minimumGain, gain[0], gain[1], gain[2]});
    }

    if (minimumGain < 1.0)
        clarityNetsDb = (float)(20.0 * std::log10(minimumGain));
}

void ClaritySafetyNets::detect(double mid) noexcept
{
    const double lowMid = lowMidLowPass.process(lowMidHighPass.process(mid));
    const double presence = presenceHighPass.process(mid);
    const double p14 = p14LowPass.process(presence);
    const double p125 = p125LowPass.process(presence);
    const double p13 = p13LowPass.process(presence);
    const double p255 = harshLowPass.process(harshHighPass.process(mid));
    const double sibilance = sibilanceLowPass.process(sibilanceHighPass.process(mid));

    lowMidPower += (lowMid * lowMid - lowMidPower) * slowCoeff;
    p14Power += (p14 * p14 - p14Power) * slowCoeff;
    p13Power += (p13 * p13 - p13Power) * mediumCoeff;
    sibilancePower += (sibilance * sibilance - sibilancePower) * fastCoeff;

    // The harshness powers hold during sibilant bursts, so that net 2 does not answer them.
    if (p13Power * sibilanceMargin >= sibilancePower)
    {
        p255Power += (p255 * p255 - p255Power) * slowCoeff;
        p125Power += (p125 * p125 - p125Power) * slowCoeff;
    }
}

void ClaritySafetyNets::updateCuts(double strengthScale) noexcept
{
    warmUpCounter = p14Power >= powerFloor ? std::min(warmUpCounter + 1, warmUpNets12) : 0;
    const bool nets12Ready = warmUpCounter >= warmUpNets12;
    const bool net3Ready = warmUpCounter >= warmUpNet3;

    std::array<double, 3> target{};
    double db = 0.0;
    if (nets12Ready && powerRatioDb(lowMidPower, p14Power, db))
        target[0] = std::clamp(db - 5.0, 0.0, 3.0 * strengthScale);
    if (nets12Ready && powerRatioDb(p255Power, p125Power, db))
        target[1] = std::clamp(1.5 * (db + 2.0), 0.0, 3.0 * strengthScale);
    if (net3Ready && powerRatioDb(sibilancePower, p13Power, db))
        target[2] = std::clamp(db - 10.0, 0.0, 4.0 * strengthScale);

    for (size_t net = 0; net < 3; ++net)
    {
        const bool sibilanceNet = net == 2;
        auto& r = cutDb[net];
        const double t = target[net];
        r += (t - r) * (t > r ? (sibilanceNet ? attack3 : attack12) : (sibilanceNet ? release3 : release12));
        if (r < 1.0e-6)
            r = 0.0;

        const double gainTarget = r > 0.0 ? std::pow(10.0, -r / 20.0) : 1.0;
        gainStep[net] = (gainTarget - gain[net]) / hop;
        if (gainTarget == 1.0 && std::abs(gain[net] - 1.0) < 1.0e-12)
        {
            gain[net] = 1.0;
            gainStep[net] = 0.0;
        }
    }
}
