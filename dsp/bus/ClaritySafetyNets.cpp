#include "dsp/bus/ClaritySafetyNets.h"

#include "dsp/VectorClones.h"
#include "dsp/common/ButterworthPair.h"
#include "dsp/common/FinitePairs.h"
#include "dsp/common/SmoothedBlock.h"
#include "dsp/common/StageSettings.h"
#include "dsp/simd/LaneMath.h"

#include <algorithm>
#include <cmath>

using namespace mirel::finitepairs;
using mirel::stagesettings::onePoleCoefficient;

namespace
{
/** 4 dB: the 5..10 kHz band counts as sibilant when it exceeds the 1..3 kHz band by more. */
constexpr double sibilanceMargin = 2.5118864315095801;
constexpr double powerFloor = 1.0e-10;

/** Sets one lane of a pair of lane sections to a Butterworth pair. */
template <typename Lanes>
void setPairLane(std::array<Lanes, 2>& sections, int lane, const ButterworthPair& pair)
{
    sections[0].setLane(lane, pair.first);
    sections[1].setLane(lane, pair.second);
}

} // namespace

//==============================================================================
void ClaritySafetyNets::prepare(double sampleRate, int /*maxBlock*/)
{
    rate = mirel::stagesettings::effectiveRate(sampleRate);
    hop = mirel::stagesettings::controlHop(rate);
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

    slowCoeff = onePoleCoefficient(1.0, rate);
    mediumCoeff = onePoleCoefficient(0.05, rate);
    fastCoeff = onePoleCoefficient(0.005, rate);
    // Nets 1 and 2 attack in 100 ms and release in 500 ms, net 3 in 1 ms and 60 ms.
    const double attack12 = onePoleCoefficient(0.1, controlRate);
    const double release12 = onePoleCoefficient(0.5, controlRate);
    attackCoeff = Double4{attack12, attack12, onePoleCoefficient(0.001, controlRate), 0.0};
    releaseCoeff = Double4{release12, release12, onePoleCoefficient(0.06, controlRate), 0.0};
    // P255 takes the slow coefficient too, but only while the programme is not sibilant.
    bandPowerCoeff = Double4{slowCoeff, slowCoeff, slowCoeff, fastCoeff};
    presencePowerCoeff = Double2{slowCoeff, mediumCoeff};

    strength.reset((int)std::floor(0.08 * rate));
    reset();
}

void ClaritySafetyNets::setClarity(float amount) noexcept
{
    strengthTarget = mirel::stagesettings::amountWithin(amount, 0.0f);
}

void ClaritySafetyNets::reset()
{
    clearState();
    idle = false;
    strength.setCurrentAndTargetValue(strengthTarget);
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
    readings = {};
}

//==============================================================================
MIREL_VECTOR_CLONES
void ClaritySafetyNets::process(float* left, float* right, int numSamples)
{
    readings = {};
    if (right == nullptr)
        return;

    strength.setTargetValue(strengthTarget);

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

        detect(l, r, n, allFinite);
        correct(l, r, n, allFinite, minimumGain);
    }

    if (minimumGain < 1.0)
        readings.deepestCutDb = (float)(20.0 * std::log10(minimumGain));
}

MIREL_ALWAYS_INLINE void ClaritySafetyNets::detect(const float* left, const float* right, int n,
                                                   bool allFinite) noexcept
{
    // Working copies, so that the chunk keeps them in registers.
    auto highPass = bandHighPass;
    auto lowPass = bandLowPass;
    auto presenceBands = presenceLowPass;
    Double4 power = bandPower;
    Double2 presencePowers = presencePower;
    int counter = intervalCounter;
    numUpdates = 0;

    // The mid of sample i through the high-pass pairs.
    const auto highPassStep = [&](int i, Double4& band) MIREL_ALWAYS_INLINE_LAMBDA
    {
        const double mid = ((double)left[i] + (double)right[i]) * 0.5;
        mirel::simd::splat(band, mid);
        for (auto& section : highPass)
            section.process(band);
    };
    // The high-passed bands of sample i through the low-pass pairs, into the powers and the updates.
    const auto followStep = [&](const Double4& highPassed, int i) MIREL_ALWAYS_INLINE_LAMBDA
    {
        Double4 band = highPassed;
        Double2 presence;
        mirel::simd::splat(presence, band[p14Lane]); // the 1 kHz high-pass output
        for (auto& section : lowPass)
            section.process(band);
        for (auto& section : presenceBands)
            section.process(presence);

        // One-pole steps towards the squared band outputs (1 s, 50 ms or 5 ms per lane).
        const Double4 nextBand = power + (band * band - power) * bandPowerCoeff;
        const Double2 nextPresence =
            presencePowers + (presence * presence - presencePowers) * presencePowerCoeff;

        // The harshness powers hold during sibilant bursts, so that net 2 does not answer them.
        const bool sibilant = !(nextPresence[p13Lane] * sibilanceMargin >= nextBand[sibilanceLane]);
        const double heldHarsh = power[harshLane];
        const double heldP125 = presencePowers[p125Lane];
        power = nextBand;
        presencePowers = nextPresence;
        if (sibilant)
        {
            power[harshLane] = heldHarsh;
            presencePowers[p125Lane] = heldP125;
        }

        // The control update of this sample reads the powers as they are now.
        if (++counter >= hop)
        {
            counter = 0;
            updates[(size_t)numUpdates++] = {i, power, presencePowers};
        }
    };

    // The low-pass pairs, the powers and the updates run one finite sample behind the high-pass
    // pairs, so that the two chains of recursions of a step do not wait on each other.
    Double4 heldBand{};
    int held = -1; // the finite sample whose high-passed bands wait in heldBand
    for (int i = 0; i < n; ++i)
    {
        // Non-finite pairs are left as they are and skipped by everything but the strength ramp.
        if (!allFinite && !isFinitePair(left, right, i))
            continue;

        Double4 band;
        highPassStep(i, band);
        if (held >= 0)
            followStep(heldBand, held);
        heldBand = band;
        held = i;
    }
    // Epilogue: the last finite sample through the low-pass pairs.
    if (held >= 0)
        followStep(heldBand, held);

    bandHighPass = highPass;
    bandLowPass = lowPass;
    presenceLowPass = presenceBands;
    bandPower = power;
    presencePower = presencePowers;
    intervalCounter = counter;
}

MIREL_ALWAYS_INLINE void ClaritySafetyNets::correct(float* left, float* right, int n, bool allFinite,
                                                    double& minimumGain) noexcept
{
    // Working copies, so that the chunk keeps its state in registers.
    auto lowMid = lowMidCut;
    auto harsh = harshCut;
    auto sibilance = sibilanceCut;
    Double4 g = {gain[0], gain[1], gain[2], 1.0};
    Double4 step = {gainStep[0], gainStep[1], gainStep[2], 0.0};

    // Segments between control updates; the update at a segment's first sample sets the gain steps
    // that this sample already takes.
    for (int begin = 0, update = 0; begin < n;)
    {
        if (update < numUpdates && updates[(size_t)update].sample == begin)
        {
            updateCuts(updates[(size_t)update++], std::min(2.0 * (double)strengthChunk[(size_t)begin], 1.0),
                       g, step);
        }
        const int end = update < numUpdates ? updates[(size_t)update].sample : n;

        const bool unity =
            g[0] == 1.0 && g[1] == 1.0 && g[2] == 1.0 && step[0] == 0.0 && step[1] == 0.0 && step[2] == 0.0;
        if (unity)
        {
            // No cut: the samples stay as they are, and the band-passes, which run on every sample so
            // that their state stays current, see the input itself (x + 0 * band).
            BiquadLanes<Double4> cuts;
            joinLanes(lowMid, harsh, cuts);
            for (int i = begin; i < end; ++i)
            {
                if (!allFinite && !isFinitePair(left, right, i))
                    continue;
                Double4 x = {left[i], right[i], left[i], right[i]};
                cuts.process(x);
                sibilance.process(((double)left[i] + (double)right[i]) * 0.5);
            }
            splitLanes(cuts, lowMid, harsh);
        }
        else
        {
            for (int i = begin; i < end; ++i)
            {
                if (!allFinite && !isFinitePair(left, right, i))
                    continue;

                g += step;
                const Double4 cut = g - 1.0;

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
        }
        begin = end;
    }

    lowMidCut = lowMid;
    harshCut = harsh;
    sibilanceCut = sibilance;
    gain = {g[0], g[1], g[2]};
    gainStep = {step[0], step[1], step[2]};
}

MIREL_ALWAYS_INLINE void ClaritySafetyNets::updateCuts(const Update& update, double strengthScale, Double4& g,
                                                       Double4& step) noexcept
{
    const double p14Power = update.band[p14Lane];
    warmUpCounter = p14Power >= powerFloor ? std::min(warmUpCounter + 1, warmUpNets12) : 0;
    const bool nets12Ready = warmUpCounter >= warmUpNets12;
    const bool net3Ready = warmUpCounter >= warmUpNet3;

    // Per net (one lane each): the level of its band over its reference band in dB, where both
    // powers are above the floor and the net's warm-up has completed.
    const Double4 numerator = {update.band[lowMidLane], update.band[harshLane], update.band[sibilanceLane],
                               1.0};
    const Double4 denominator = {p14Power, update.presence[p125Lane], update.presence[p13Lane], 1.0};
    const Long4 ready = {nets12Ready ? -1 : 0, nets12Ready ? -1 : 0, net3Ready ? -1 : 0, 0};
    const Long4 measured = (numerator >= powerFloor) & (denominator >= powerFloor) & ready;
    Double4 logRatio;
    mirel::simd::log10(measured ? numerator / denominator : 1.0, logRatio);
    const Double4 db = 10.0 * logRatio;

    // Targets (dB), clamped to [0, cap].
    const Double4 raw = {db[0] - 5.0, 1.5 * (db[1] + 2.0), db[2] - 10.0, 0.0};
    const Double4 cap = {3.0 * strengthScale, 3.0 * strengthScale, 4.0 * strengthScale, 0.0};
    const Double4 clamped = raw < 0.0 ? 0.0 : (cap < raw ? cap : raw);
    const Double4 target = measured ? clamped : 0.0;

    // Each cut moves towards its target; then the gain ramps to 10^(-cut / 20) by the next update.
    Double4 cut = {cutDb[0], cutDb[1], cutDb[2], 0.0};
    cut += (target - cut) * (target > cut ? attackCoeff : releaseCoeff);
    cut = cut < 1.0e-6 ? 0.0 : cut;
    cutDb = {cut[0], cut[1], cut[2]};

    Double4 power;
    mirel::simd::exp10(-cut / 20.0, power);
    const Double4 gainTarget = cut > 0.0 ? power : 1.0;
    step = (gainTarget - g) / (double)hop;

    // A gain that has come back to 1 stays exactly there.
    const Long4 home = (gainTarget == 1.0) & ((g - 1.0 < 0.0 ? 1.0 - g : g - 1.0) < 1.0e-12);
    g = home ? 1.0 : g;
    step = home ? 0.0 : step;
}
