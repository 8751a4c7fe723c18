#include "ToneOracles.h"
#include "ToneTestHelpers.h"

#include <algorithm>
#include <cmath>

namespace toneoracle
{
namespace
{
constexpr double pi = 3.14159265358979323846;

/** 1 - e^(-1 / (seconds * rate)): a one-pole follower e += (x - e) c with that time constant. */
double onePole(double seconds, double rate)
{
    return 1.0 - std::exp(-1.0 / (seconds * rate));
}

/** The cookbook designs of the test helpers, normalised to a0 = 1. */
Section normalised(const tonetest::Section& s)
{
    Section q;
    q.b0 = s.b0 / s.a0;
    q.b1 = s.b1 / s.a0;
    q.b2 = s.b2 / s.a0;
    q.a1 = s.a1 / s.a0;
    q.a2 = s.a2 / s.a0;
    return q;
}

/** Fourth-order Butterworth, the corner held below 0.45 times the rate. */
std::vector<Section> butterworth4(double fs, double f, bool highPass)
{
    return testfilters::butterworth4(fs, std::min(f, 0.45 * fs), highPass);
}

/** Low-pass 1 / (s^2 + s / Q + 1) through the bilinear transform, pre-warped to f. */
Section bilinearLowPass(double fs, double f, double q)
{
    const double k = std::tan(pi * f / fs);
    const double a0 = k * k + k / q + 1.0;
    return {k * k / a0, 2.0 * k * k / a0, k * k / a0, 2.0 * (k * k - 1.0) / a0, (k * k - k / q + 1.0) / a0};
}

/** First-order all-pass y = c x + x[-1] - c y[-1] with its break at f. */
Section allPass(double fs, double f)
{
    const double t = std::tan(pi * std::min(f, 0.45 * fs) / fs);
    const double c = (t - 1.0) / (t + 1.0);
    return {c, 1.0, 0.0, c, 0.0};
}

double smoothStep(double q)
{
    q = std::clamp(q, 0.0, 1.0);
    return q * q * (3.0 - 2.0 * q);
}

float percentToAmount(float percent)
{
    return std::isfinite(percent) ? std::clamp(percent * 0.01f, 0.0f, 1.0f) : 0.0f;
}
} // namespace

double Cascade::operator()(double x)
{
    for (auto& s : sections)
        x = s(x);
    return x;
}

void Cascade::clear()
{
    for (auto& s : sections)
        s.clear();
}

//==============================================================================
namespace
{
struct WideBand
{
    double lowEdge, highEdge, detailCentre, detailQ, boostShare;
};
// 400-900 Hz, 900-2000 Hz, 2-4.5 kHz at the full boost; 5-16 kHz (air) at half the boost in dB.
constexpr WideBand wideBands[4] = {{400.0, 900.0, 600.0, 1.0, 1.0},
                                   {900.0, 2000.0, 1300.0, 1.0, 1.0},
                                   {2000.0, 4500.0, 2800.0, 1.0, 1.0},
                                   {5000.0, 16000.0, 9000.0, 0.7, 0.5}};
} // namespace

Sweetener::Sweetener(double sampleRate, float smile, float clarity, float space)
{
    const double fs = std::isfinite(sampleRate) && sampleRate >= 1000.0 ? sampleRate : 48000.0;
    for (auto& chain : warmth)
        chain.sections = {normalised(tonetest::lowShelf(fs, 100.0, 2.0, 0.7)),
                          normalised(tonetest::peaking(fs, 250.0, 1.5, 0.7)),
                          normalised(tonetest::highShelf(fs, 5000.0, -3.0, 0.5))};
    for (auto& chain : brightness)
        chain.sections = {normalised(tonetest::peaking(fs, 2000.0, 2.0, 0.7)),
                          normalised(tonetest::highShelf(fs, 12000.0, 2.0, 0.7))};
    for (auto* a : {&warmthAmount, &clarityAmount, &widthAmount})
        a->reset((int)std::floor(0.05 * fs));

    const double wideRate = fs >= 8000.0 ? fs : 48000.0;
    hop = std::max(1, (int)std::lround(wideRate / 1000.0));
    for (size_t b = 0; b < 4; ++b)
    {
        auto sections = butterworth4(wideRate, wideBands[b].lowEdge, true);
        const auto lowPass = butterworth4(wideRate, wideBands[b].highEdge, false);
        sections.insert(sections.end(), lowPass.begin(), lowPass.end());
        midBand[b].sections = sideBand[b].sections = sections;
        detail[b] = normalised(tonetest::bandPass(wideRate, wideBands[b].detailCentre, wideBands[b].detailQ));
    }
    powerCoeff = onePole(0.3, wideRate);
    riseCoeff = onePole(1.5, wideRate / hop);
    fallCoeff = onePole(0.3, wideRate / hop);
    fastFallCoeff = onePole(0.025, wideRate / hop);

    warmthAmount.setCurrentAndTargetValue(std::isfinite(smile) ? std::clamp(smile * 0.01, 0.0, 1.0) : 0.0);
    clarityAmount.setCurrentAndTargetValue(std::isfinite(clarity) ? std::clamp(clarity * 0.01, 0.0, 1.0)
                                                                  : 0.0);
    widthAmount.setCurrentAndTargetValue(std::isfinite(space) ? std::clamp(space * 0.01, 0.0, 1.0) : 0.0);
}

void Sweetener::startBlock(float smile, float clarity, float space)
{
    warmthAmount.setTargetValue(std::isfinite(smile) ? std::clamp(smile * 0.01, 0.0, 1.0) : 0.0);
    clarityAmount.setTargetValue(std::isfinite(clarity) ? std::clamp(clarity * 0.01, 0.0, 1.0) : 0.0);
    widthAmount.setTargetValue(std::isfinite(space) ? std::clamp(space * 0.01, 0.0, 1.0) : 0.0);
}

void Sweetener::clearWide()
{
    for (size_t b = 0; b < 4; ++b)
    {
        midBand[b].clear();
        sideBand[b].clear();
        detail[b].clear();
        midPower[b] = sidePower[b] = crossPower[b] = smoothed[b] = gain[b] = gainStep[b] = 0.0;
    }
    counter = 0;
}

void Sweetener::process(float& left, float& right)
{
    const double warmthNow = warmthAmount.getNextValue();
    const double clarityNow = clarityAmount.getNextValue();
    const double width = widthAmount.getNextValue();

    // The tone curves: each channel through the curve, blended with the dry signal by the amount.
    double x[2] = {left, right};
    for (size_t ch = 0; ch < 2; ++ch)
    {
        x[ch] += warmthNow * (warmth[ch](x[ch]) - x[ch]);
        x[ch] += clarityNow * (brightness[ch](x[ch]) - x[ch]);
    }

    // WIDE rests (cleared once) while its gains are home and the control is at 0.
    bool atRest = true;
    for (size_t b = 0; b < 4; ++b)
        atRest = atRest && smoothed[b] == 0.0 && gain[b] == 0.0 && gainStep[b] == 0.0;
    if (atRest && width <= 0.0)
    {
        if (!idle)
            clearWide();
        idle = true;
        left = (float)x[0];
        right = (float)x[1];
        return;
    }
    idle = false;

    const double mid = 0.5 * (x[0] + x[1]), side = 0.5 * (x[0] - x[1]);
    double added = 0.0;
    for (size_t b = 0; b < 4; ++b)
    {
        const double m = midBand[b](mid), s = sideBand[b](side);
        midPower[b] += (m * m - midPower[b]) * powerCoeff;
        sidePower[b] += (s * s - sidePower[b]) * powerCoeff;
        crossPower[b] += (s * m - crossPower[b]) * powerCoeff;
        gain[b] += gainStep[b];
        added += gain[b] * detail[b](side);
    }
    left = (float)(x[0] + added);
    right = (float)(x[1] - added);

    if (++counter == hop)
    {
        counter = 0;
        updateWide(width);
    }
}

void Sweetener::updateWide(double width)
{
    const double boostDb = 4.8 * std::pow(std::max(width, 0.0), 1.21);
    for (size_t b = 0; b < 4; ++b)
    {
        const double boost = std::pow(10.0, wideBands[b].boostShare * boostDb / 20.0) - 1.0;
        const double mp = std::max(midPower[b], 1.0e-30), sp = std::max(sidePower[b], 1.0e-30);
        const double share = sp / (mp + sp);
        const double decorrelation = 1.0 - std::clamp(crossPower[b] * crossPower[b] / (mp * sp), 0.0, 1.0);
        // The band's side may come up to its mid less 3 dB, no further.
        const double cap = std::max(std::sqrt(mp / sp) * std::pow(10.0, -3.0 / 20.0) - 1.0, 0.0);
        // Full below a side share of 15 %, none from 50 %.
        const double fade = smoothStep((0.5 - share) / 0.35);
        const double target = fade * std::min(std::max(decorrelation * boost, 0.0), cap);

        const double coeff = target > smoothed[b] ? riseCoeff : share > 0.5 ? fastFallCoeff : fallCoeff;
        smoothed[b] += (target - smoothed[b]) * coeff;
        if (target == 0.0 && smoothed[b] < 1.0e-7)
            smoothed[b] = 0.0;

        // The gain ramps to the smoothed target over the next hop.
        gainStep[b] = (smoothed[b] - gain[b]) / hop;
        if (smoothed[b] == 0.0 && std::fabs(gain[b]) < 1.0e-12)
            gain[b] = gainStep[b] = 0.0;
    }
}

//==============================================================================
namespace
{
constexpr double hilbertPolesA[5] = {2.692449, 20.867409, 96.547429, 398.358528, 986.97727};
constexpr double hilbertPolesB[5] = {9.27511, 44.990418, 204.099168, 632.654236, 2878.730389};
constexpr double harmonicWeights[4] = {1.0, 0.7, 0.45, 0.3};
} // namespace

Translator::Translator(double sampleRate, float focus)
{
    rate = std::isfinite(sampleRate) && sampleRate >= 8000.0 ? sampleRate : 48000.0;
    hop = std::max(1, (int)std::lround(rate / 3000.0));
    const double controlRate = rate / hop;

    // 120 Hz Linkwitz-Riley: two Butterworth second-order low-passes.
    bass.sections = {bilinearLowPass(rate, 120.0, std::sqrt(0.5)),
                     bilinearLowPass(rate, 120.0, std::sqrt(0.5))};
    for (size_t s = 0; s < 5; ++s)
    {
        chainA[s] = allPass(rate, hilbertPolesA[s]);
        chainB[s] = allPass(rate, hilbertPolesB[s]);
    }
    // 12 Hz fourth-order Butterworth at the control rate.
    const Cascade smoother{{bilinearLowPass(controlRate, 12.0, 0.5 / std::sin(3.0 * pi / 8.0)),
                            bilinearLowPass(controlRate, 12.0, 0.5 / std::sin(pi / 8.0))}};
    envelopeSmoother = smoother;
    realSmoother.fill(smoother);
    imagSmoother.fill(smoother);
    pitchCoeff = onePole(0.005, controlRate);

    amount.reset((int)std::floor(0.08 * rate));
    amount.setCurrentAndTargetValue(percentToAmount(focus));
}

void Translator::clear()
{
    bass.clear();
    for (auto& s : chainA)
        s.clear();
    for (auto& s : chainB)
        s.clear();
    envelopeSmoother.clear();
    for (size_t h = 0; h < 4; ++h)
    {
        realSmoother[h].clear();
        imagSmoother[h].clear();
        realSum[h] = imagSum[h] = amplitude[h] = amplitudeStep[h] = 0.0;
        phase[h] = phaseStep[h] = 0.0;
    }
    previousZ = advanceSum = 0.0;
    envelopeSum = f0 = 0.0;
    counter = 0;
}

void Translator::startBlock(float focus)
{
    // A block that starts with FOCUS at rest at 0 is left alone, and the state starts afresh.
    amount.setTargetValue(percentToAmount(focus));
    active = amount.getTargetValue() > 0.0f || amount.isSmoothing();
    if (!active && !idle)
        clear();
    idle = !active;
}

void Translator::process(float& left, float& right)
{
    if (!active)
        return;
    const float a = amount.getNextValue();
    if (!std::isfinite(left + right))
        return;

    // The analytic signal of the bass: chain A gives its real part, chain B its imaginary part negated.
    const double mid = 0.5 * ((double)left + (double)right);
    double re = bass(mid), im = re;
    for (size_t s = 0; s < 5; ++s)
    {
        re = chainA[s](re);
        im = chainB[s](im);
    }
    const std::complex<double> z(re, -im);

    advanceSum += z * std::conj(previousZ);
    previousZ = z;
    const double envelope = std::abs(z);
    envelopeSum += envelope;

    double harmonics = 0.0;
    for (size_t h = 0; h < 4; ++h)
    {
        amplitude[h] += amplitudeStep[h];
        phase[h] += phaseStep[h];
    }
    if (envelope > 1.0e-12)
    {
        // Harmonic h + 2 turns at h + 2 times the bass phase.
        const double theta = std::arg(z);
        for (size_t h = 0; h < 4; ++h)
        {
            const auto turn = std::polar(1.0, (double)(h + 2) * theta);
            realSum[h] += mid * turn.real();
            imagSum[h] += mid * turn.imag();
            harmonics += amplitude[h] * (phase[h] * turn).real();
        }
        harmonics *= envelope;
    }
    left += (float)harmonics;
    right += (float)harmonics;

    if (++counter == hop)
    {
        counter = 0;
        update(0.25 * a);
    }
}

void Translator::update(double a)
{
    const double reference = std::max(envelopeSmoother(envelopeSum / hop), 1.0e-9);
    envelopeSum = 0.0;

    // The pitch from the mean phase advance per sample, 0 to 400 Hz.
    if (std::norm(advanceSum) > 1.0e-40)
        f0 += (std::clamp(std::arg(advanceSum) * rate / (2.0 * pi), 0.0, 400.0) - f0) * pitchCoeff;
    advanceSum = 0.0;

    for (size_t h = 0; h < 4; ++h)
    {
        // The programme's own harmonic, as amplitude and phase relative to the bass's phase.
        const std::complex<double> mean(realSmoother[h](realSum[h] / hop), imagSmoother[h](imagSum[h] / hop));
        realSum[h] = imagSum[h] = 0.0;
        const std::complex<double> existing = 2.0 * std::conj(mean);
        const double existingLevel = std::abs(existing);

        // Target: a 144 Hz second-order high-pass and a 700 Hz second-order low-pass (Butterworth
        // magnitudes) of the harmonic's frequency, by its weight and the amount.
        const double f = (double)(h + 2) * f0;
        const double need = (f / 144.0) * (f / 144.0) / std::sqrt(1.0 + std::pow(f / 144.0, 4.0)) /
                            std::sqrt(1.0 + std::pow(f / 700.0, 4.0));
        const double target = harmonicWeights[h] * a * need;
        const double present = existingLevel / reference;

        // The phase goes over to the existing harmonic's between 15 % and 40 % of the target.
        const double s = smoothStep((present / std::max(target, 1.0e-12) - 0.15) * 4.0);
        const std::complex<double> lock =
            (1.0 - s) + s * (existingLevel > 1.0e-30 ? existing / existingLevel : std::complex<double>(0.0));
        const double lockLength = std::abs(lock);

        if (std::fabs(amplitude[h]) < 1.0e-15)
            amplitude[h] = 0.0;
        const double missing = target - present;
        const bool adds = missing > 0.0 && lockLength > 1.0e-12;
        amplitudeStep[h] = ((adds ? missing : 0.0) - amplitude[h]) / hop;
        phaseStep[h] = ((adds ? lock / lockLength : phase[h]) - phase[h]) / (double)hop;
    }
}

//==============================================================================
SafetyNets::SafetyNets(double sampleRate, float clarity)
{
    const double rate = std::isfinite(sampleRate) && sampleRate >= 8000.0 ? sampleRate : 48000.0;
    hop = std::max(1, (int)std::lround(rate / 3000.0));
    const double controlRate = rate / hop;
    warmUpNets12 = (int)std::lround(0.5 * controlRate);
    warmUpNet3 = (int)std::lround(0.05 * controlRate);

    const auto band = [rate](double low, double high)
    {
        auto sections = butterworth4(rate, low, true);
        const auto lowPass = butterworth4(rate, high, false);
        sections.insert(sections.end(), lowPass.begin(), lowPass.end());
        return Cascade{sections};
    };
    lowMid = band(200.0, 500.0);
    p14 = band(1000.0, 4000.0);
    harsh = band(2500.0, 5000.0);
    sibilance = band(5000.0, 10000.0);
    p125 = band(1000.0, 2500.0);
    p13 = band(1000.0, 3000.0);
    slowCoeff = onePole(1.0, rate);
    mediumCoeff = onePole(0.05, rate);
    fastCoeff = onePole(0.005, rate);

    // Nets 1 and 2 attack in 100 ms and release in 500 ms, net 3 in 1 ms and 60 ms.
    attack = {onePole(0.1, controlRate), onePole(0.1, controlRate), onePole(0.001, controlRate)};
    release = {onePole(0.5, controlRate), onePole(0.5, controlRate), onePole(0.06, controlRate)};
    lowMidCut.fill(normalised(tonetest::bandPass(rate, 320.0, 0.7)));
    harshCut.fill(normalised(tonetest::bandPass(rate, 3500.0, 1.0)));
    sibilanceCut = normalised(tonetest::bandPass(rate, 7000.0, 0.9));

    strength.reset((int)std::floor(0.08 * rate));
    strength.setCurrentAndTargetValue(percentToAmount(clarity));
}

void SafetyNets::clear()
{
    for (auto* c : {&lowMid, &p14, &harsh, &sibilance, &p125, &p13})
        c->clear();
    for (auto* s : {&lowMidCut[0], &lowMidCut[1], &harshCut[0], &harshCut[1], &sibilanceCut})
        s->clear();
    lowMidPower = p14Power = harshPower = sibilancePower = p125Power = p13Power = 0.0;
    cutDb = {0.0, 0.0, 0.0};
    gain = {1.0, 1.0, 1.0};
    gainStep = {0.0, 0.0, 0.0};
    counter = warmUp = 0;
}

void SafetyNets::startBlock(float clarity)
{
    // A block that starts with CLARITY at rest at 0 and every cut released is left alone, and
    // the state starts afresh.
    strength.setTargetValue(percentToAmount(clarity));
    const bool released = cutDb == std::array<double, 3>{} && gain == std::array<double, 3>{1.0, 1.0, 1.0} &&
                          gainStep == std::array<double, 3>{};
    active = strength.getTargetValue() > 0.0f || strength.isSmoothing() || !released;
    if (!active && !idle)
        clear();
    idle = !active;
}

double SafetyNets::process(float& left, float& right)
{
    if (!active)
        return 1.0;
    const float s = strength.getNextValue();
    if (!std::isfinite(left + right))
        return 1.0;

    // Band powers of the mid; while the sibilance band is more than 4 dB over 1-3 kHz, the
    // harshness net's powers hold.
    const double mid = 0.5 * ((double)left + (double)right);
    const auto follow = [](double& power, double band, double coeff)
    { power += (band * band - power) * coeff; };
    const double harshBand = harsh(mid), p125Band = p125(mid);
    follow(lowMidPower, lowMid(mid), slowCoeff);
    follow(p14Power, p14(mid), slowCoeff);
    follow(sibilancePower, sibilance(mid), fastCoeff);
    follow(p13Power, p13(mid), mediumCoeff);
    if (!(sibilancePower > p13Power * std::pow(10.0, 4.0 / 10.0)))
    {
        follow(harshPower, harshBand, slowCoeff);
        follow(p125Power, p125Band, slowCoeff);
    }

    if (++counter == hop)
    {
        counter = 0;
        update(std::min(2.0 * (double)s, 1.0));
    }

    // Each net adds its band-pass (0 dB at the centre) times its gain minus one: low-mid and
    // harshness per channel, one after the other, then sibilance on the mid.
    for (size_t k = 0; k < 3; ++k)
        gain[k] += gainStep[k];
    double x[2] = {left, right};
    for (size_t ch = 0; ch < 2; ++ch)
    {
        x[ch] += (gain[0] - 1.0) * lowMidCut[ch](x[ch]);
        x[ch] += (gain[1] - 1.0) * harshCut[ch](x[ch]);
    }
    const double sibilant = (gain[2] - 1.0) * sibilanceCut(0.5 * (x[0] + x[1]));
    if (gain[0] == 1.0 && gain[1] == 1.0 && gain[2] == 1.0)
        return 1.0;
    left = (float)(x[0] + sibilant);
    right = (float)(x[1] + sibilant);
    return std::min({gain[0], gain[1], gain[2]});
}

void SafetyNets::update(double strengthScale)
{
    // The nets wait for half a second of signal in 1-4 kHz (net 3 for 50 ms).
    warmUp = p14Power >= 1.0e-10 ? std::min(warmUp + 1, warmUpNets12) : 0;
    const double bands[3] = {lowMidPower, harshPower, sibilancePower};
    const double references[3] = {p14Power, p125Power, p13Power};
    const bool ready[3] = {warmUp >= warmUpNets12, warmUp >= warmUpNets12, warmUp >= warmUpNet3};
    const double caps[3] = {3.0 * strengthScale, 3.0 * strengthScale, 4.0 * strengthScale};

    for (size_t k = 0; k < 3; ++k)
    {
        double target = 0.0;
        if (ready[k] && bands[k] >= 1.0e-10 && references[k] >= 1.0e-10)
        {
            // How far the band stands out from its reference, in dB, past the net's margin.
            const double db = 10.0 * std::log10(bands[k] / references[k]);
            const double over = k == 0 ? db - 5.0 : k == 1 ? 1.5 * (db + 2.0) : db - 10.0;
            target = std::min(std::max(over, 0.0), caps[k]);
        }
        cutDb[k] += (target - cutDb[k]) * (target > cutDb[k] ? attack[k] : release[k]);
        if (cutDb[k] < 1.0e-6)
            cutDb[k] = 0.0;

        // The gain ramps to the cut over the next hop; back at 1 it stays exactly there.
        const double gainTarget = cutDb[k] > 0.0 ? std::pow(10.0, -cutDb[k] / 20.0) : 1.0;
        gainStep[k] = (gainTarget - gain[k]) / hop;
        if (gainTarget == 1.0 && std::fabs(gain[k] - 1.0) < 1.0e-12)
        {
            gain[k] = 1.0;
            gainStep[k] = 0.0;
        }
    }
}
} // namespace toneoracle
