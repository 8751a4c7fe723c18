#include "dsp/loud/LiteMaximizer.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace
{
double effectiveRate(double fs) noexcept
{
    return std::isfinite(fs) && fs >= 8000.0 ? fs : 48000.0;
}

float onePoleCoef(double seconds, double rate) noexcept
{
    return (float)(1.0 - std::exp(-1.0 / (seconds * rate)));
}

/** ceil(0.003 * fs), computed as 3 fs / 1000 so whole-millisecond products stay exact. */
int threeMilliseconds(double fs) noexcept
{
    return (int)std::ceil(fs * 3.0 / 1000.0);
}
} // namespace

void LiteMaximizer::setParameters(float ceiling, float ceilingMode, float outputMode)
{
    ceilingDb = std::clamp(ceiling, -6.0f, 0.0f);
    truePeakMode = ceilingMode < 0.5f;
    mixTarget = outputMode < 0.5f ? 1.0f : 0.0f;
}

void LiteMaximizer::prepare(double fs)
{
    const double rate = effectiveRate(fs);
    probe.prepare(0, rate);

    lookahead = threeMilliseconds(rate) + 44;
    int ringLength = 1;
    while (ringLength <= threeMilliseconds(rate) + 75)
        ringLength <<= 1;
    delayMask = ringLength - 1;
    for (int ch = 0; ch < 2; ++ch)
    {
        rawDelay[ch].assign((size_t)ringLength, 0.0f);
        detectDelay[ch].assign((size_t)ringLength, 0.0f);
    }
    peakQueueValues.assign((size_t)ringLength, 0.0f);
    peakQueueTimes.assign((size_t)ringLength, 0);

    // Elliptic band-limiting low-pass: passband to lo, stopband from hi.
    const double hi = std::min(0.4675 * rate, 22000.0);
    const double lo = std::min(hi - 0.02 * rate, 20000.0);
    const auto design = juce::dsp::FilterDesign<float>::designIIRLowpassHighOrderEllipticMethod(
        (float)((hi + lo) / 2.0), rate, (float)((hi - lo) / rate), -0.05f, -60.0f);

    bandLimitSections = 0;
    for (auto& s : bandLimit)
        s = Section{};
    for (const auto& coefficients : design)
    {
        if (bandLimitSections == maxSections)
            break;
        const float* c = coefficients->coefficients.begin();
        Section& s = bandLimit[bandLimitSections++];
        if (coefficients->getFilterOrder() == 1)
            s = Section{c[0], c[1], 0.0f, c[2], 0.0f};
        else
            s = Section{c[0], c[1], c[2], c[3], c[4]};
    }

    attackCoef = onePoleCoef(0.0005, rate);
    releaseCoef = onePoleCoef(0.060, rate);
    slowReleaseCoef = onePoleCoef(0.260, rate);
    safetyReleaseCoef = onePoleCoef(0.008, rate);
    mixCoef = onePoleCoef(0.030, rate);
    // A first-order low-pass that really rejects the top octave, so the share above
    // 6 kHz can approach 1 for bright material (a plain one-pole step leaves about
    // 40 % of a tone near Nyquist in the low-pass and the share never passes 0.4).
    const double k = std::tan(3.14159265358979323846 * std::min(6000.0, 0.45 * rate) / rate);
    hfSplitCoef = (float)(k / (1.0 + k));
    hfSplitPole = (float)((1.0 - k) / (1.0 + k));
    hfPowerCoef = onePoleCoef(0.005, rate);
    hfRatioAttackCoef = onePoleCoef(0.005, rate);
    hfRatioReleaseCoef = onePoleCoef(0.250, rate);

    reset();
}

void LiteMaximizer::reset()
{
    probe.reset();
    for (int ch = 0; ch < 2; ++ch)
    {
        std::fill(rawDelay[ch].begin(), rawDelay[ch].end(), 0.0f);
        std::fill(detectDelay[ch].begin(), detectDelay[ch].end(), 0.0f);
        limiterState[ch] = SectionStates{};
        deltaState[ch] = SectionStates{};
    }
    queueHead = queueTail = 0;
    delayWrite = 0;
    sampleCounter = 0;
    gain = slowEnvelope = safetyGain = 1.0f;
    mix = mixTarget;
    hfPower = fullPower = 0.0f;
    hfLowpass[0] = hfLowpass[1] = 0.0f;
    hfPrevious[0] = hfPrevious[1] = 0.0f;
    hfRatio = 0.0f;
    hfCountdown = 0;
    hfTrimGain = 1.0f;
}

float LiteMaximizer::bandLimitSample(SectionStates& state, float x) const noexcept
{
    for (int i = 0; i < bandLimitSections; ++i)
    {
        const Section& c = bandLimit[i];
        const float y = c.b0 * x + state.s1[i];
        state.s1[i] = c.b1 * x - c.a1 * y + state.s2[i];
        state.s2[i] = c.b2 * x - c.a2 * y;
        x = y;
    }
    return x;
}

void LiteMaximizer::process(float* left, float* right, int numSamples)
{
    if (left == nullptr || right == nullptr || rawDelay[0].empty())
        return;

    const float margin = truePeakMode ? 0.15f : 0.01f;
    const float thr = std::pow(10.0f, (ceilingDb - margin) / 20.0f);
    const float safetyFactor = truePeakMode ? 1.0059f : 1.0f;
    float deepest = 1.0f;

    float* rawL = rawDelay[0].data();
    float* rawR = rawDelay[1].data();
    float* detL = detectDelay[0].data();
    float* detR = detectDelay[1].data();
    float* queueValues = peakQueueValues.data();
    int64_t* queueTimes = peakQueueTimes.data();

    for (int i = 0; i < numSamples; ++i)
    {
        const float xL = left[i];
        const float xR = right[i];

        // Detection signal: the band-limiting filter runs in both modes so a mode
        // switch only changes which signal is selected.
        const float filteredL = bandLimitSample(limiterState[0], xL);
        const float filteredR = bandLimitSample(limiterState[1], xR);
        const float dL = truePeakMode ? filteredL : xL;
        const float dR = truePeakMode ? filteredR : xR;

        // Share of the detection power above 6 kHz.
        hfLowpass[0] = hfSplitCoef * (dL + hfPrevious[0]) + hfSplitPole * hfLowpass[0];
        hfLowpass[1] = hfSplitCoef * (dR + hfPrevious[1]) + hfSplitPole * hfLowpass[1];
        hfPrevious[0] = dL;
        hfPrevious[1] = dR;
        const float hL = dL - hfLowpass[0];
        const float hR = dR - hfLowpass[1];
        hfPower += hfPowerCoef * (0.5f * (hL * hL + hR * hR) - hfPower);
        fullPower += hfPowerCoef * (0.5f * (dL * dL + dR * dR) - fullPower);
        const float ratio = hfPower / std::max(fullPower, 1.0e-12f);
        hfRatio += (ratio > hfRatio ? hfRatioAttackCoef : hfRatioReleaseCoef) * (ratio - hfRatio);

        // Bright material gets up to 0.6 dB more headroom: none up to 45 % of the power
        // above 6 kHz, all of it from 80 %, a smoothstep in between.
        if (hfCountdown <= 1)
        {
            hfCountdown = 16;
            const float u = std::clamp((hfRatio - 0.45f) / 0.35f, 0.0f, 1.0f);
            hfTrimGain = std::pow(10.0f, -0.6f * u * u * (3.0f - 2.0f * u) / 20.0f);
        }
        else
        {
            --hfCountdown;
        }

        float t, v;
        if (truePeakMode)
        {
            t = hfTrimGain * thr;
            v = probe.tick(dL, dR);
        }
        else
        {
            t = thr;
            probe.tick(xL, xR);
            v = probe.getSamplePeak();
        }

        // Sliding maximum of v over the last lookahead + 13 values.
        const int64_t oldest = sampleCounter - lookahead - 12;
        while (queueHead != queueTail && queueTimes[queueHead] < oldest)
            queueHead = (queueHead + 1) & delayMask;
        while (queueHead != queueTail && v >= queueValues[(queueTail - 1) & delayMask])
            queueTail = (queueTail - 1) & delayMask;
        queueValues[queueTail] = v;
        queueTimes[queueTail] = sampleCounter;
        queueTail = (queueTail + 1) & delayMask;
        const float peak = queueValues[queueHead];

        const float g = peak > t ? t / peak : 1.0f;

        // The fast gain may not recover above 3/4 of the way plus 1/4 of the slow envelope.
        slowEnvelope += (g < slowEnvelope ? attackCoef : slowReleaseCoef) * (g - slowEnvelope);
        const float g2 = std::min(g, 0.75f + 0.25f * slowEnvelope);
        gain += (g2 < gain ? attackCoef : releaseCoef) * (g2 - gain);

        detL[delayWrite] = dL;
        detR[delayWrite] = dR;
        rawL[delayWrite] = xL;
        rawR[delayWrite] = xR;
        const int q = (delayWrite - lookahead) & delayMask;
        const float dLd = detL[q];
        const float dRd = detR[q];
        const float xLd = rawL[q];
        const float xRd = rawR[q];

        // Safety gain on the very sample that is output.
        const float p = std::max(std::fabs(dLd), std::fabs(dRd));
        const float s = p > t * safetyFactor ? t / p : 1.0f;
        if (s < safetyGain)
            safetyGain = s;
        else
            safetyGain += safetyReleaseCoef * (s - safetyGain);

        mix += mixCoef * (mixTarget - mix);
        const float G = std::min(safetyGain, gain);
        const float e = 1.0f - mix * (1.0f - G);

        if (truePeakMode)
        {
            left[i] = (1.0f - mix) * xLd + G * mix * dLd;
            right[i] = (1.0f - mix) * xRd + G * mix * dRd;
        }
        else
        {
            left[i] = e * dLd;
            right[i] = e * dRd;
        }

        deepest = std::min(deepest, e);
        delayWrite = (delayWrite + 1) & delayMask;
        ++sampleCounter;
    }

    limiterDb = std::max(20.0f * std::log10(std::max(deepest, 1.0e-9f)), -100.0f);
}

void LiteMaximizer::bandLimitDelta(float* left, float* right, int numSamples)
{
    if (left == nullptr || right == nullptr)
        return;

    const bool replace = truePeakMode && mixTarget > 0.5f;
    for (int i = 0; i < numSamples; ++i)
    {
        const float yL = bandLimitSample(deltaState[0], left[i]);
        const float yR = bandLimitSample(deltaState[1], right[i]);
        if (replace)
        {
            left[i] = yL;
            right[i] = yR;
        }
    }
}
