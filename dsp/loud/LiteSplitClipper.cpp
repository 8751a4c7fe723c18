#include "dsp/loud/LiteSplitClipper.h"

#include "dsp/loud/SoftClip.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double splitFrequency = 120.0;
constexpr double splitDamping = 1.4142135623730951;

double effectiveRate(double fs) noexcept
{
    return std::isfinite(fs) && fs >= 8000.0 ? fs : 48000.0;
}

float onePoleCoef(double seconds, double rate) noexcept
{
    return (float)(1.0 - std::exp(-1.0 / (seconds * rate)));
}

float gainFromDb(float db) noexcept
{
    return db <= -100.0f ? 0.0f : std::pow(10.0f, db / 20.0f);
}

float depthDb(float ratio, float mix) noexcept
{
    const float g = 1.0f - mix * (1.0f - ratio);
    if (!(g < 0.99999f))
        return 0.0f;
    return std::max(20.0f * std::log10(std::max(g, 1.0e-6f)), -100.0f);
}
} // namespace

LiteSplitClipper::LiteSplitClipper() = default;
LiteSplitClipper::~LiteSplitClipper() = default;

void LiteSplitClipper::setParameters(float ceiling, float punch, float outputMode, float focus)
{
    ceilingDb = std::clamp(ceiling, -6.0f, 0.0f);
    bassCeilingOffsetDb = std::clamp(-2.0f - std::clamp(punch / 100.0f, 0.0f, 1.0f), -8.0f, 0.0f);
    mixTarget = outputMode < 0.5f ? 1.0f : 0.0f;
    focusTarget = std::clamp(focus / 100.0f, 0.0f, 1.0f);
}

void LiteSplitClipper::prepare(double fs, int maxBlockSize)
{
    sampleRate = effectiveRate(fs);
    maxBlock = std::max(1, maxBlockSize);

    // 8x below 88.2 kHz, 4x below 176.4 kHz, 2x above: half-band equiripple FIR stages,
    // the first one steepest, with integer latency so the dry path can be aligned exactly.
    const int stages = sampleRate < 88200.0 ? 3 : (sampleRate < 176400.0 ? 2 : 1);
    std::vector<HalfBandOversampler::StageDesign> designs;
    for (int j = 0; j < stages; ++j)
    {
        if (j == 0)
            designs.push_back({0.06f, -70.0f, 0.075f, -60.0f});
        else
            designs.push_back({0.12f, -70.0f + 8.0f * j, 0.15f, -60.0f + 8.0f * j});
    }
    oversampler.prepare(designs, maxBlock);
    osFactor = oversampler.getFactor();

    osLatency = (int)std::lround(oversampler.getLatencyInSamples());
    int ringLength = 2;
    while (ringLength <= osLatency)
        ringLength <<= 1;
    delayMask = ringLength - 1;
    for (int ch = 0; ch < 2; ++ch)
    {
        splitDelay[ch].assign((size_t)ringLength, 0.0f);
        dryAligned[ch].assign((size_t)maxBlock, 0.0f);
    }
    delayWrite = 0;

    const double osRate = osFactor * sampleRate;
    baseSplit.setup(splitFrequency, sampleRate);
    osSplit.setup(splitFrequency, osRate);
    baseSmoothCoef = onePoleCoef(0.03, sampleRate);
    osSmoothCoef = onePoleCoef(0.03, osRate);
    highPeakAttackCoef = onePoleCoef(0.0002, osRate);
    highPeakReleaseCoef = onePoleCoef(0.010, osRate);
    bandPowerCoef = 1.0 - std::exp(-1.0 / (0.3 * osRate));

    ceilingGain = gainFromDb(ceilingDb);
    bassCeilingGain = gainFromDb(bassCeilingOffsetDb);
    mix = mixTarget;
    focusBase = focusOs = focusTarget;
    highPeakEnv = 0.0f;
    guardAmount = 0.0f;
    bandPower[0] = bandPower[1] = 0.0;
    guardCountdown = 0;
    clipLowDb = clipHighDb = 0.0f;
}

void LiteSplitClipper::reset()
{
    oversampler.reset();
    baseSplit.reset();
    osSplit.reset();
    for (auto& ring : splitDelay)
        std::fill(ring.begin(), ring.end(), 0.0f);
    delayWrite = 0;

    ceilingGain = gainFromDb(ceilingDb);
    bassCeilingGain = gainFromDb(bassCeilingOffsetDb);
    mix = mixTarget;
    focusBase = focusOs = focusTarget;
    highPeakEnv = 0.0f;
    guardAmount = 0.0f;
    bandPower[0] = bandPower[1] = 0.0;
    guardCountdown = 0;
    clipLowDb = clipHighDb = 0.0f;
}

void LiteSplitClipper::StereoSvf::setup(double frequency, double rate)
{
    SvfSection design;
    design.setup(frequency, rate, splitDamping);
    a1 = design.a1;
    a2 = design.a2;
    a3 = design.a3;
    k = design.k;
    reset();
}

void LiteSplitClipper::StereoSvf::reset() noexcept
{
    ic1[0] = ic1[1] = ic2[0] = ic2[1] = 0.0;
}

void LiteSplitClipper::StereoSplit::setup(double frequency, double rate)
{
    first.setup(frequency, rate);
    low.setup(frequency, rate);
    high.setup(frequency, rate);
}

void LiteSplitClipper::StereoSplit::reset() noexcept
{
    first.reset();
    low.reset();
    high.reset();
}

namespace
{
/** One section step for both channels, the arithmetic of SvfSection::process. */
inline void svfStep(double a1, double a2, double a3, double (&ic1)[2], double (&ic2)[2], const double (&x)[2],
                    double (&low)[2], double (&band)[2]) noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        const double e = x[c] - ic2[c];
        band[c] = a1 * ic1[c] + a2 * e;
        low[c] = ic2[c] + a2 * ic1[c] + a3 * e;
        ic1[c] = 2.0 * band[c] - ic1[c];
        ic2[c] = 2.0 * low[c] - ic2[c];
    }
}
} // namespace

inline void LiteSplitClipper::StereoSplit::process(const double (&x)[2], double focus, double (&lowOut)[2],
                                                   double (&highOut)[2]) noexcept
{
    double low0[2], band0[2], high0[2];
    svfStep(first.a1, first.a2, first.a3, first.ic1, first.ic2, x, low0, band0);
    for (int c = 0; c < 2; ++c)
        high0[c] = x[c] - first.k * band0[c] - low0[c];

    double band1[2];
    svfStep(low.a1, low.a2, low.a3, low.ic1, low.ic2, low0, lowOut, band1);

    double low2[2], band2[2];
    svfStep(high.a1, high.a2, high.a3, high.ic1, high.ic2, high0, low2, band2);
    for (int c = 0; c < 2; ++c)
        highOut[c] = high0[c] - high.k * band2[c] - low2[c];

    // Bass mono: the low band's side shrinks by the focus amount.
    if (focus > 1.0e-7)
    {
        const double mid = 0.5 * (lowOut[0] + lowOut[1]);
        const double side = 0.5 * (lowOut[0] - lowOut[1]) * (1.0 - focus);
        lowOut[0] = mid + side;
        lowOut[1] = mid - side;
    }
}

void LiteSplitClipper::runHostRatePass(const float* left, const float* right, int len) noexcept
{
    float* ringL = splitDelay[0].data();
    float* ringR = splitDelay[1].data();
    float* alignedL = dryAligned[0].data();
    float* alignedR = dryAligned[1].data();

    for (int i = 0; i < len; ++i)
    {
        focusBase += baseSmoothCoef * (focusTarget - focusBase);
        const double x[2] = {left[i], right[i]};
        double low[2], high[2];
        baseSplit.process(x, focusBase, low, high);

        const int read = (delayWrite - osLatency) & delayMask;
        ringL[delayWrite] = (float)(high[0] + low[0]);
        ringR[delayWrite] = (float)(high[1] + low[1]);
        alignedL[i] = ringL[read];
        alignedR[i] = ringR[read];
        delayWrite = (delayWrite + 1) & delayMask;
    }
}

void LiteSplitClipper::runOversampledPass(float* left, float* right, int osLen, float ceilTarget,
                                          float bassTarget, float& lowRatio, float& highRatio) noexcept
{
    for (int j = 0; j < osLen; ++j)
    {
        ceilingGain += osSmoothCoef * (ceilTarget - ceilingGain);
        bassCeilingGain += osSmoothCoef * (bassTarget - bassCeilingGain);
        mix += osSmoothCoef * (mixTarget - mix);
        focusOs += osSmoothCoef * (focusTarget - focusOs);

        const float ceil = ceilingGain;
        const float ceilAbove = ceil * finalAbove;
        float bassCeil = bassCeilingGain * ceil;

        const double x[2] = {left[j], right[j]};
        double lowD[2], highD[2];
        osSplit.process(x, focusOs, lowD, highD);
        const float low[2] = {(float)lowD[0], (float)lowD[1]};
        const float high[2] = {(float)highD[0], (float)highD[1]};

        const float highPeak = std::max(std::fabs(high[0]), std::fabs(high[1]));
        highPeakEnv +=
            (highPeak > highPeakEnv ? highPeakAttackCoef : highPeakReleaseCoef) * (highPeak - highPeakEnv);

        bandPower[0] += bandPowerCoef * (0.5 * (lowD[0] * lowD[0] + lowD[1] * lowD[1]) - bandPower[0]);
        bandPower[1] += bandPowerCoef * (0.5 * (highD[0] * highD[0] + highD[1] * highD[1]) - bandPower[1]);

        // Guard depth, renewed every 64 oversampled samples: none while the bass is at
        // most 6 dB above the mid/high band in power, full from 12 dB.
        if (guardCountdown >= 2)
        {
            --guardCountdown;
        }
        else
        {
            const double ratioDb =
                10.0 * std::log10(std::max(bandPower[0], 1.0e-20) / std::max(bandPower[1], 1.0e-20));
            guardAmount = (float)std::clamp((ratioDb - 6.0) / 6.0, 0.0, 1.0);
            guardCountdown = 64;
        }

        // Dominant bass gives way to the highs present so bass plus highs stay under the final clip.
        if (guardAmount > 0.0f)
        {
            const float floor = bassCeil * guardFloor;
            const float room = 0.98f * ceilAbove - highPeakEnv;
            const float target = room < floor ? floor : std::min(bassCeil, room);
            bassCeil += guardAmount * (target - bassCeil);
        }

        const float lowKneeGain = lowKnee * bassCeil;
        const float highKneeGain = highKnee * ceil;
        const float finalKneeGain = finalKnee * ceilAbove;
        float* io[2] = {left, right};
        for (int ch = 0; ch < 2; ++ch)
        {
            const float lowC = softClip(low[ch], lowKneeGain, bassCeil);
            const float highC = softClip(high[ch], highKneeGain, ceil);
            const float sum = lowC + highC;
            const float out = softClip(sum, finalKneeGain, ceilAbove);
            io[ch][j] = (out - (low[ch] + high[ch])) * mix;

            // The curve returns its input unchanged below the knee, so a ratio is only
            // formed where a clip acted.
            if (lowC != low[ch] && std::fabs(low[ch]) > 1.0e-9f)
                lowRatio = std::min(lowRatio, std::fabs(lowC / low[ch]));
            if (highC != high[ch] && std::fabs(high[ch]) > 1.0e-9f)
                highRatio = std::min(highRatio, std::fabs(highC / high[ch]));
            if (out != sum && std::fabs(sum) > 1.0e-9f)
                highRatio = std::min(highRatio, std::fabs(out / sum));
        }
    }
}

void LiteSplitClipper::process(float* left, float* right, int numSamples, float* deltaLeft, float* deltaRight)
{
    if (left == nullptr || right == nullptr || splitDelay[0].empty() || numSamples <= 0)
        return;

    const float ceilTarget = gainFromDb(ceilingDb);
    const float bassTarget = gainFromDb(bassCeilingOffsetDb);
    float lowRatio = 1.0f;
    float highRatio = 1.0f;
    const bool wantDelta = deltaLeft != nullptr && deltaRight != nullptr;

    for (int start = 0; start < numSamples; start += maxBlock)
    {
        const int len = std::min(numSamples - start, maxBlock);
        float* l = left + start;
        float* r = right + start;

        runHostRatePass(l, r, len);

        // Only the clipping residual goes through the oversampler.
        const auto os = oversampler.processUp(l, r, len);
        runOversampledPass(os[0], os[1], len * osFactor, ceilTarget, bassTarget, lowRatio, highRatio);
        oversampler.processDown(l, r, len);

        const float* alignedL = dryAligned[0].data();
        const float* alignedR = dryAligned[1].data();
        for (int i = 0; i < len; ++i)
        {
            l[i] += alignedL[i];
            r[i] += alignedR[i];
        }
        if (wantDelta)
        {
            std::copy(alignedL, alignedL + len, deltaLeft + start);
            std::copy(alignedR, alignedR + len, deltaRight + start);
        }
    }

    clipLowDb = depthDb(lowRatio, mix);
    clipHighDb = depthDb(highRatio, mix);
}
