#include "dsp/bus/ClaritySafetyNets.h"

#include "dsp/VectorClones.h"
#include "dsp/bus/ButterworthPair.h"
#include "dsp/bus/FinitePairs.h"
#include "dsp/bus/SmoothedBlock.h"

#include <algorithm>
#include <cmath>

using namespace finitepairs;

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

/** Sets one lane of a pair of lane sections to a Butterworth pair. */
template <typename Lanes>
void setPairLane(std::array<Lanes, 2>& sections, int lane, const ButterworthPair& pair)
{
    sections[0].setLane(lane, pair.first);
    sections[1].setLane(lane, pair.second);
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

    setPairLane(bandHighPass, lowMidLane, ButterworthPair::highPass(rate, 200.0));
    setPairLane(bandLowPass, lowMidLane, ButterworthPair::lowPass(rate, 500.0));
    setPairLane(bandHighPass, p14Lane, ButterworthPair::highPass(rate, 1000.0));
    setPairLane(bandLowPass, p14Lane, ButterworthPair::lowPass(rate, 4000.0));
    setPairLane(bandHighPass, harshLane, ButterworthPair::highPass(rate, 2500.0));
    setPairLane(bandLowPass, harshLane, ButterworthPair::lowPass(rate, 5000.0));
    setPairLane(bandHighPass, sibilanceLane, ButterworthPair::highPass(rate, 5000.0));
    setPairLane(bandLowPass, sibilanceLane, ButterworthPair::lowPass(rate, 10000.0));
    setPairLane(presenceLowPass, p125Lane, ButterworthPair::lowPass(rate, 2500.0));
    setPairLane(presenceLowPass, p13Lane, ButterworthPair::lowPass(rate, 3000.0));

    for (int channel = 0; channel < 2; ++channel)
    {
        lowMidCut.setLane(channel, Biquad::bandPass(rate, 320.0, 0.7));
        harshCut.setLane(channel, Biquad::bandPass(rate, 3500.0, 1.0));
    }
    sibilanceCut.setDesign(Biquad::bandPass(rate, 7000.0, 0.9));

    slowCoeff = onePoleCoeff(1.0, rate);
    mediumCoeff = onePoleCoeff(0.05, rate);
    fastCoeff = onePoleCoeff(0.005, rate);
    attack12 = onePoleCoeff(0.1, controlRate);
    release12 = onePoleCoeff(0.5, controlRate);
    attack3 = onePoleCoeff(0.001, controlRate);
    release3 = onePoleCoeff(0.06, controlRate);
    // P255 takes the slow coefficient too, but only while the programme is not sibilant.
    bandPowerCoeff = Double4{slowCoeff, slowCoeff, slowCoeff, fastCoeff};
    presencePowerCoeff = Double2{slowCoeff, mediumCoeff};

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
    for (auto* sections : {&bandHighPass, &bandLowPass})
        for (auto& section : *sections)
            section.reset();
    for (auto& section : presenceLowPass)
        section.reset();
    lowMidCut.reset();
    harshCut.reset();
    sibilanceCut.reset();

    bandPower = Double4{};
    presencePower = Double2{};
    cutDb = {0.0, 0.0, 0.0};
    gain = {1.0, 1.0, 1.0};
    gainStep = {0.0, 0.0, 0.0};
    intervalCounter = 0;
    warmUpCounter = 0;
    clarityNetsDb = 0.0f;
}

//==============================================================================
MIREL_VECTOR_CLONES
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
    for (int start = 0; start < numSamples; start += chunkLength)
    {
        const int n = std::min(chunkLength, numSamples - start);
        float* l = left + start;
        float* r = right + start;
        takeSmoothedValues(strength, strengthChunk.data(), n);
        const bool allFinite = allPairsFinite(l, r, n);

        for (int i = 0; i < n;)
        {
            // Non-finite pairs are left as they are and skipped by everything but the strength ramp.
            if (!isFinitePair(l, r, i))
            {
                ++i;
                continue;
            }

            // A run of finite pairs up to the next control update.
            int end = std::min(n, i + (hop - intervalCounter));
            if (!allFinite)
                end = firstNonFinitePair(l, r, i + 1, end);

            detect(l, r, i, end);
            intervalCounter += end - i;
            if (intervalCounter < hop)
            {
                correct(l, r, i, end, minimumGain);
            }
            else
            {
                // The update at the run's last sample sets the gain steps that this sample already takes.
                correct(l, r, i, end - 1, minimumGain);
                intervalCounter = 0;
                updateCuts(std::min(2.0 * (double)strengthChunk[(size_t)(end - 1)], 1.0));
                correct(l, r, end - 1, end, minimumGain);
            }
            i = end;
        }
    }

    if (minimumGain < 1.0)
        clarityNetsDb = (float)(20.0 * std::log10(minimumGain));
}

MIREL_ALWAYS_INLINE void ClaritySafetyNets::detect(const float* left, const float* right, int begin,
                                                   int end) noexcept
{
    for (int i = begin; i < end; ++i)
    {
        const double mid = ((double)left[i] + (double)right[i]) * 0.5;

        Double4 band;
        lanes::splat(band, mid);
        for (auto& section : bandHighPass)
            section.process(band);
        Double2 presence;
        lanes::splat(presence, band[p14Lane]); // the 1 kHz high-pass output
        for (auto& section : bandLowPass)
            section.process(band);
        for (auto& section : presenceLowPass)
            section.process(presence);

        // One-pole steps towards the squared band outputs (1 s, 50 ms or 5 ms per lane).
        const Double4 nextBand = bandPower + (band * band - bandPower) * bandPowerCoeff;
        const Double2 nextPresence =
            presencePower + (presence * presence - presencePower) * presencePowerCoeff;

        // The harshness powers hold during sibilant bursts, so that net 2 does not answer them.
        const bool sibilant = !(nextPresence[p13Lane] * sibilanceMargin >= nextBand[sibilanceLane]);
        const double heldHarsh = bandPower[harshLane];
        const double heldP125 = presencePower[p125Lane];
        bandPower = nextBand;
        presencePower = nextPresence;
        if (sibilant)
        {
            bandPower[harshLane] = heldHarsh;
            presencePower[p125Lane] = heldP125;
        }
    }
}

MIREL_ALWAYS_INLINE void ClaritySafetyNets::correct(float* left, float* right, int begin, int end,
                                                    double& minimumGain) noexcept
{
    // Working copies, so that the run keeps its state in registers.
    auto lowMid = lowMidCut;
    auto harsh = harshCut;
    auto sibilance = sibilanceCut;
    Double4 g = {gain[0], gain[1], gain[2], 1.0};
    const Double4 step = {gainStep[0], gainStep[1], gainStep[2], 0.0};

    for (int i = begin; i < end; ++i)
    {
        g += step;
        const Double4 cut = g - 1.0;

        // The band-passes run on every sample so that their state stays current.
        const Double2 x = {left[i], right[i]};
        Double2 lowMidBand = x;
        lowMid.process(lowMidBand);
        const Double2 x1 = x + cut[0] * lowMidBand;
        Double2 harshBand = x1;
        harsh.process(harshBand);
        const Double2 x2 = x1 + cut[1] * harshBand;
        const double sibilanceBand = cut[2] * sibilance.process((x2[0] + x2[1]) * 0.5);

        if (g[0] == 1.0 && g[1] == 1.0 && g[2] == 1.0)
            continue;

        left[i] = (float)(x2[0] + sibilanceBand);
        right[i] = (float)(x2[1] + sibilanceBand);
        minimumGain = std::min({minimumGain, g[0], g[1], g[2]});
    }

    lowMidCut = lowMid;
    harshCut = harsh;
    sibilanceCut = sibilance;
    gain = {g[0], g[1], g[2]};
}

void ClaritySafetyNets::updateCuts(double strengthScale) noexcept
{
    const double lowMidPower = bandPower[lowMidLane], p14Power = bandPower[p14Lane];
    const double p255Power = bandPower[harshLane], sibilancePower = bandPower[sibilanceLane];
    const double p125Power = presencePower[p125Lane], p13Power = presencePower[p13Lane];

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
