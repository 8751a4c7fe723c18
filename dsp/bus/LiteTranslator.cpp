#include "dsp/bus/LiteTranslator.h"

#include "dsp/VectorClones.h"
#include "dsp/common/FinitePairs.h"
#include "dsp/common/SmoothedBlock.h"
#include "dsp/common/StageSettings.h"

#include <algorithm>
#include <cmath>

using namespace mirel::finitepairs;
using mirel::stagesettings::onePoleCoefficient;

namespace
{
constexpr double pi = 3.14159265358979323846;

// Pole frequencies of the two all-pass chains, which stay 90 degrees apart across the bass range.
constexpr double hilbertPolesA[5] = {2.692449, 20.867409, 96.547429, 398.358528, 986.97727};
constexpr double hilbertPolesB[5] = {9.27511, 44.990418, 204.099168, 632.654236, 2878.730389};

double allPassCoeff(double frequency, double rate)
{
    const double t = std::tan(pi * std::min(frequency, 0.45 * rate) / rate);
    return (t - 1.0) / (t + 1.0);
}

/** atan2(y, x). The angles of bass pitches, between 0 and atan 0.4 (2900 Hz at 48 kHz, 480 Hz at
    8 kHz), take the odd series of atan(y / x) to the 35th power (within two units in the last
    place); the others the library function. */
inline double phaseAngle(double y, double x) noexcept
{
    if (x > 0.0 && y >= 0.0 && y <= 0.4 * x)
    {
        const double t = y / x;
        const double t2 = t * t;
        double series = -1.0 / 35.0;
        for (int k = 33; k >= 3; k -= 2)
            series = series * t2 + ((k / 2) % 2 == 0 ? 1.0 : -1.0) / k;
        return t + t * t2 * series;
    }
    return std::atan2(y, x);
}

/** How much of harmonic f a small speaker needs (per lane): rises through 144 Hz, falls above 700 Hz. */
inline void harmonicNeed(const mirel::simd::Double4& f, mirel::simd::Double4& need) noexcept
{
    const mirel::simd::Double4 h = f / 144.0;
    const mirel::simd::Double4 l = f / 700.0;
    mirel::simd::Double4 highPassRoot = 1.0 + h * h * h * h;
    mirel::simd::Double4 lowPassRoot = 1.0 + l * l * l * l;
    mirel::simd::sqrtInPlace(highPassRoot);
    mirel::simd::sqrtInPlace(lowPassRoot);
    need = (h * h / highPassRoot) * (1.0 / lowPassRoot);
}
} // namespace

//==============================================================================
void LiteTranslator::prepare(double sampleRate, int /*maxBlock*/)
{
    rate = mirel::stagesettings::effectiveRate(sampleRate);
    hop = mirel::stagesettings::controlHop(rate);
    const double controlRate = rate / hop;

    for (auto& section : bassFilter)
        section.setup(120.0, rate, 1.4142135623730951);
    for (size_t s = 0; s < numSections; ++s)
        hilbert.coeff[s] =
            Double2{allPassCoeff(hilbertPolesA[s], rate), allPassCoeff(hilbertPolesB[s], rate)};

    SvfSection smootherFirst, smootherSecond;
    smootherFirst.setup(12.0, controlRate, 1.8477590650225735);
    smootherSecond.setup(12.0, controlRate, 0.76536686473017956);
    envelopeSmoother = {smootherFirst, smootherSecond};
    for (int n = 0; n < 4; ++n)
    {
        for (auto* smoother : {&realSmoother, &imagSmoother})
        {
            (*smoother)[0].setLane(n, smootherFirst);
            (*smoother)[1].setLane(n, smootherSecond);
        }
    }

    pitchCoeff = onePoleCoefficient(0.005, controlRate);
    amount.reset((int)std::floor(0.08 * rate));
    reset();
}

void LiteTranslator::setAmount(float newAmount) noexcept
{
    amountTarget = mirel::stagesettings::amountWithin(newAmount, 0.0f);
}

void LiteTranslator::reset()
{
    clearState();
    amount.setCurrentAndTargetValue(amountTarget);
}

void LiteTranslator::clearState() noexcept
{
    f0 = 0.0;
    intervalCounter = 0;
    idle = false;

    for (auto& section : bassFilter)
        section.reset();
    hilbert.state = {};
    previousZ = phaseAdvanceSum = {0.0, 0.0};
    envelopeSum = 0.0;
    realSum = imagSum = Double4{};
    amplitude = phaseRe = phaseIm = Double4{};
    amplitudeStep = phaseReStep = phaseImStep = Double4{};

    for (auto& section : envelopeSmoother)
        section.reset();
    for (auto* smoother : {&realSmoother, &imagSmoother})
        for (auto& section : *smoother)
            section.reset();
}

// Defined before its caller: a function compiled in several versions must be declared
// as such before its first use.
MIREL_VECTOR_CLONES
void LiteTranslator::updateHarmonics(double a) noexcept
{
    double envelope = envelopeSum / hop;
    envelope = envelopeSmoother[1].processLow(envelopeSmoother[0].processLow(envelope));
    const double reference = std::max(envelope, 1.0e-9);
    envelopeSum = 0.0;

    const Complex advance = phaseAdvanceSum;
    if (advance.re * advance.re + advance.im * advance.im > 1.0e-40)
    {
        const double f = std::clamp(phaseAngle(advance.im, advance.re) * rate / (2.0 * pi), 0.0, 400.0);
        f0 += (f - f0) * pitchCoeff;
    }
    phaseAdvanceSum = {0.0, 0.0};

    // What the programme already holds at each harmonic, relative to the bass phase.
    Double4 smoothedRe = realSum / hop;
    Double4 smoothedIm = imagSum / hop;
    for (auto& section : realSmoother)
        section.processLow(smoothedRe);
    for (auto& section : imagSmoother)
        section.processLow(smoothedIm);
    realSum = imagSum = Double4{};
    const Double4 existingRe = 2.0 * smoothedRe;
    const Double4 existingIm = -2.0 * smoothedIm;
    Double4 existingLevel = existingRe * existingRe + existingIm * existingIm;
    mirel::simd::sqrtInPlace(existingLevel);

    const Double4 harmonic = {2.0, 3.0, 4.0, 5.0};
    const Double4 weight = {weights[0], weights[1], weights[2], weights[3]};
    Double4 need;
    harmonicNeed(harmonic * f0, need);
    const Double4 target = weight * a * need;
    const Double4 present = existingLevel / reference;

    // Lock to the existing harmonic's phase once it reaches 40 % of the target.
    Double4 q = (present / (target < 1.0e-12 ? 1.0e-12 : target) - 0.15) * 4.0;
    q = q < 0.0 ? 0.0 : (1.0 < q ? 1.0 : q);
    const Double4 s = q * q * (3.0 - 2.0 * q);
    const Double4 inverseLevel = existingLevel <= 1.0e-30 ? 0.0 : 1.0 / existingLevel;
    const Double4 lockRe = 1.0 - s + s * existingRe * inverseLevel;
    const Double4 lockIm = s * existingIm * inverseLevel;
    Double4 lockLength = lockRe * lockRe + lockIm * lockIm;
    mirel::simd::sqrtInPlace(lockLength);

    amplitude = (amplitude < 0.0 ? -amplitude : amplitude) < 1.0e-15 ? 0.0 : amplitude;

    // Where nothing is missing (or there is no phase to aim at) the amplitude goes to 0 and the
    // phase stays where it is.
    const Double4 missing = target - present;
    const auto adds = missing > 0.0 && lockLength > 1.0e-12;
    const Double4 amplitudeTarget = adds ? missing : 0.0;
    const Double4 phaseReTarget = adds ? lockRe / lockLength : phaseRe;
    const Double4 phaseImTarget = adds ? lockIm / lockLength : phaseIm;

    amplitudeStep = (amplitudeTarget - amplitude) / hop;
    phaseReStep = (phaseReTarget - phaseRe) / hop;
    phaseImStep = (phaseImTarget - phaseIm) / hop;
}

//==============================================================================
MIREL_VECTOR_CLONES
void LiteTranslator::process(float* left, float* right, int numSamples)
{
    if (right == nullptr)
        return;

    amount.setTargetValue(amountTarget);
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
        analyse(l, r, n, allFinite);
        takePhasorPowers(n);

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

MIREL_ALWAYS_INLINE void LiteTranslator::analyse(const float* left, const float* right, int n,
                                                 bool allFinite) noexcept
{
    auto bass1 = bassFilter[0], bass2 = bassFilter[1];
    auto chains = hilbert;
    for (int i = 0; i < n; ++i)
    {
        if (!allFinite && !isFinitePair(left, right, i))
            continue;

        const double mid = ((double)left[i] + (double)right[i]) * 0.5;
        const double bass = bass2.processLow(bass1.processLow(mid));

        // Analytic signal: chain A gives the real part, chain B the negated imaginary part.
        Double2 z = {bass, bass};
        chains.process(z);
        midChunk[(size_t)i] = mid;
        zReChunk[(size_t)i] = z[0];
        zImChunk[(size_t)i] = -z[1];
    }
    bassFilter = {bass1, bass2};
    hilbert = chains;
}

MIREL_ALWAYS_INLINE void LiteTranslator::takePhasorPowers(int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const double re = zReChunk[(size_t)i], im = zImChunk[(size_t)i];
        const double envelope = std::sqrt(re * re + im * im);
        envelopeChunk[(size_t)i] = envelope;

        // Where the envelope is 0 these are not finite, and not used.
        const double uRe = re / envelope, uIm = im / envelope;
        double powerRe = uRe, powerIm = uIm;
        for (size_t h = 0; h < 4; ++h)
        {
            const double nextRe = powerRe * uRe - powerIm * uIm;
            powerIm = powerRe * uIm + powerIm * uRe;
            powerRe = nextRe;
            powerReChunk[h][(size_t)i] = powerRe;
            powerImChunk[h][(size_t)i] = powerIm;
        }
    }
}

MIREL_ALWAYS_INLINE void LiteTranslator::addHarmonics(float* left, float* right, int begin, int end) noexcept
{
    // Working copies, so that the run keeps them in registers.
    Complex previous = previousZ, advance = phaseAdvanceSum;
    double envelopes = envelopeSum;
    Double4 reSum = realSum, imSum = imagSum;
    Double4 a = amplitude, cr = phaseRe, ci = phaseIm;

    for (int i = begin; i < end; ++i)
    {
        const auto k = (size_t)i;
        const Complex z{zReChunk[k], zImChunk[k]};
        advance.re += z.re * previous.re + z.im * previous.im;
        advance.im += z.im * previous.re - z.re * previous.im;
        previous = z;
        const double envelope = envelopeChunk[k];
        envelopes += envelope;

        a += amplitudeStep;
        cr += phaseReStep;
        ci += phaseImStep;

        double harmonics = 0.0;
        if (envelope > 1.0e-12)
        {
            // u^n turns at n times the bass phase: harmonics 2..5 with the bass's envelope.
            const Double4 re = {powerReChunk[0][k], powerReChunk[1][k], powerReChunk[2][k],
                                powerReChunk[3][k]};
            const Double4 im = {powerImChunk[0][k], powerImChunk[1][k], powerImChunk[2][k],
                                powerImChunk[3][k]};
            reSum += midChunk[k] * re;
            imSum += midChunk[k] * im;
            const Double4 terms = a * (cr * re - ci * im);
            for (int n = 0; n < 4; ++n)
                harmonics += terms[n];
            harmonics *= envelope;
        }

        const float added = (float)harmonics;
        left[i] += added;
        right[i] += added;
    }

    previousZ = previous;
    phaseAdvanceSum = advance;
    envelopeSum = envelopes;
    realSum = reSum;
    imagSum = imSum;
    amplitude = a;
    phaseRe = cr;
    phaseIm = ci;
}
