#include "dsp/bus/LiteTranslator.h"

#include "dsp/VectorClones.h"
#include "dsp/bus/FinitePairs.h"
#include "dsp/bus/SmoothedBlock.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

using namespace finitepairs;

namespace
{

constexpr double pi = 3.14159265358979323846;

// Pole frequencies of the two all-pass chains, which stay 90 degrees apart across the bass range.
constexpr double hilbertPolesA[5] = {2.692449, 20.867409, 96.547429, 398.358528, 986.97727};
constexpr double hilbertPolesB[5] = {9.27511, 44.990418, 204.099168, 632.654236, 2878.730389};

double onePoleCoeff(double seconds, double rate)
{
    return 1.0 - std::exp(-1.0 / (seconds * rate));
}

double allPassCoeff(double frequency, double rate)
{
    const double t = std::tan(pi * std::min(frequency, 0.45 * rate) / rate);
    return (t - 1.0) / (t + 1.0);
}

/** How much of harmonic f a small speaker needs: rises through 144 Hz, falls above 700 Hz. */
double harmonicNeed(double f) noexcept
{
    const double h = f / 144.0;
    const double l = f / 700.0;
    const double highPass = h * h / std::sqrt(1.0 + h * h * h * h);
    const double lowPass = 1.0 / std::sqrt(1.0 + l * l * l * l);
    return highPass * lowPass;
}
} // namespace

float LiteTranslator::amountFromPercent(float value) noexcept
{
    return std::isfinite(value) ? std::clamp(value * 0.01f, 0.0f, 1.0f) : 0.0f;
}

//==============================================================================
void LiteTranslator::prepare(double sampleRate, float focus)
{
    rate = std::isfinite(sampleRate) && sampleRate >= 8000.0 ? sampleRate : 48000.0;
    hop = std::max(1, (int)std::lround(rate / 3000.0));
    const double controlRate = rate / hop;

    for (auto& section : bassFilter)
        section.setup(120.0, rate, 1.4142135623730951);
    for (size_t s = 0; s < hilbert.size(); ++s)
        hilbert[s].coeff =
            Double2{allPassCoeff(hilbertPolesA[s], rate), allPassCoeff(hilbertPolesB[s], rate)};
    for (auto* smoother :
         {&envelopeSmoother, &realSmoother[0], &realSmoother[1], &realSmoother[2], &realSmoother[3],
          &imagSmoother[0], &imagSmoother[1], &imagSmoother[2], &imagSmoother[3]})
    {
        smoother->first.setup(12.0, controlRate, 1.8477590650225735);
        smoother->second.setup(12.0, controlRate, 0.76536686473017956);
    }

    pitchCoeff = onePoleCoeff(0.005, controlRate);
    amount.reset((int)std::floor(0.08 * rate));
    reset(focus);
}

void LiteTranslator::reset(float focus)
{
    clearState();
    amount.setCurrentAndTargetValue(amountFromPercent(focus));
}

void LiteTranslator::clearState() noexcept
{
    f0 = 0.0;
    previousZ = phaseAdvanceSum = {0.0, 0.0};
    envelopeSum = 0.0;
    intervalCounter = 0;
    idle = false;

    for (auto& section : bassFilter)
        section.reset();
    for (auto& section : hilbert)
        section.previousInput = section.previousOutput = Double2{};
    for (auto* smoother :
         {&envelopeSmoother, &realSmoother[0], &realSmoother[1], &realSmoother[2], &realSmoother[3],
          &imagSmoother[0], &imagSmoother[1], &imagSmoother[2], &imagSmoother[3]})
    {
        smoother->first.reset();
        smoother->second.reset();
    }
    realSum = imagSum = Double4{};
    amplitude = phaseRe = phaseIm = Double4{};
    amplitudeStep = phaseReStep = phaseImStep = Double4{};
}

//==============================================================================
MIREL_VECTOR_CLONES
void LiteTranslator::process(float* left, float* right, int numSamples, float focus)
{
    if (right == nullptr)
        return;

    amount.setTargetValue(amountFromPercent(focus));
    if (amount.getTargetValue() <= 0.0f && !amount.isSmoothing())
    {
        if (!idle)
        {
            clearState();
            idle = true;
        }
        return;
    }
    idle = false;

    for (int start = 0; start < numSamples; start += chunkLength)
    {
        const int n = std::min(chunkLength, numSamples - start);
        float* l = left + start;
        float* r = right + start;
        takeSmoothedValues(amount, amountChunk.data(), n);
        const bool allFinite = allPairsFinite(l, r, n);

        for (int i = 0; i < n;)
        {
            // Non-finite pairs are left as they are and skipped by everything but the amount ramp.
            if (!isFinitePair(l, r, i))
            {
                ++i;
                continue;
            }

            // A run of finite pairs up to the next control update.
            int end = std::min(n, i + (hop - intervalCounter));
            if (!allFinite)
                end = firstNonFinitePair(l, r, i + 1, end);

            addHarmonics(l, r, i, end);
            intervalCounter += end - i;
            i = end;

            if (intervalCounter >= hop)
            {
                intervalCounter = 0;
                updateHarmonics(0.25 * (double)amountChunk[(size_t)(end - 1)]);
            }
        }
    }
}

inline void LiteTranslator::addHarmonics(float* left, float* right, int begin, int end) noexcept
{
    for (int i = begin; i < end; ++i)
    {
        const double mid = ((double)left[i] + (double)right[i]) * 0.5;
        const double bass = bassFilter[1].processLow(bassFilter[0].processLow(mid));

        // Analytic signal: chain A gives the real part, chain B the negated imaginary part.
        Double2 chains = {bass, bass};
        for (auto& section : hilbert)
            section.process(chains);
        const Complex z{chains[0], -chains[1]};

        phaseAdvanceSum.re += z.re * previousZ.re + z.im * previousZ.im;
        phaseAdvanceSum.im += z.im * previousZ.re - z.re * previousZ.im;
        previousZ = z;
        const double envelope = std::sqrt(z.re * z.re + z.im * z.im);
        envelopeSum += envelope;

        amplitude += amplitudeStep;
        phaseRe += phaseReStep;
        phaseIm += phaseImStep;

        double harmonics = 0.0;
        if (envelope > 1.0e-12)
        {
            // u^n turns at n times the bass phase: harmonics 2..5 with the bass's envelope.
            const Complex u{z.re / envelope, z.im / envelope};
            Double4 re, im;
            Complex un = u;
            for (int n = 0; n < 4; ++n)
            {
                un = {un.re * u.re - un.im * u.im, un.re * u.im + un.im * u.re};
                re[n] = un.re;
                im[n] = un.im;
            }
            realSum += mid * re;
            imagSum += mid * im;
            const Double4 terms = amplitude * (phaseRe * re - phaseIm * im);
            for (int n = 0; n < 4; ++n)
                harmonics += terms[n];
            harmonics *= envelope;
        }

        const float added = (float)harmonics;
        left[i] += added;
        right[i] += added;
    }
}

void LiteTranslator::updateHarmonics(double a) noexcept
{
    const double reference = std::max(envelopeSmoother.process(envelopeSum / hop), 1.0e-9);
    envelopeSum = 0.0;

    const double advancePower =
        phaseAdvanceSum.re * phaseAdvanceSum.re + phaseAdvanceSum.im * phaseAdvanceSum.im;
    if (advancePower > 1.0e-40)
    {
        const double f =
            std::clamp(std::atan2(phaseAdvanceSum.im, phaseAdvanceSum.re) * rate / (2.0 * pi), 0.0, 400.0);
        f0 += (f - f0) * pitchCoeff;
    }
    phaseAdvanceSum = {0.0, 0.0};

    for (size_t n = 0; n < 4; ++n)
    {
        const int harmonic = (int)n + 2;

        // What the programme already holds at this harmonic, relative to the bass phase.
        const Complex existing{2.0 * realSmoother[n].process(realSum[n] / hop),
                               -2.0 * imagSmoother[n].process(imagSum[n] / hop)};
        realSum[n] = imagSum[n] = 0.0;
        const double existingLevel = std::sqrt(existing.re * existing.re + existing.im * existing.im);

        const double target = weights[n] * a * harmonicNeed(harmonic * f0);
        const double present = existingLevel / reference;

        // Lock to the existing harmonic's phase once it reaches 40 % of the target.
        const double q = std::clamp((present / std::max(target, 1.0e-12) - 0.15) * 4.0, 0.0, 1.0);
        const double s = q * q * (3.0 - 2.0 * q);
        const double inverseLevel = existingLevel <= 1.0e-30 ? 0.0 : 1.0 / existingLevel;
        const Complex phase{1.0 - s + s * existing.re * inverseLevel, s * existing.im * inverseLevel};
        const double phaseLength = std::sqrt(phase.re * phase.re + phase.im * phase.im);

        if (std::abs(amplitude[n]) < 1.0e-15)
            amplitude[n] = 0.0;

        const double missing = std::max(target - present, 0.0);
        double amplitudeTarget = 0.0;
        Complex phaseTarget{phaseRe[n], phaseIm[n]};
        if (missing > 0.0 && phaseLength > 1.0e-12)
        {
            amplitudeTarget = missing;
            phaseTarget = {phase.re / phaseLength, phase.im / phaseLength};
        }

        amplitudeStep[n] = (amplitudeTarget - amplitude[n]) / hop;
        phaseReStep[n] = (phaseTarget.re - phaseRe[n]) / hop;
        phaseImStep[n] = (phaseTarget.im - phaseIm[n]) / hop;
    }
}
