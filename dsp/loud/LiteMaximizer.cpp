#include "dsp/loud/LiteMaximizer.h"

#include "dsp/VectorClones.h"
#include "dsp/simd/Vectors.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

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

void LiteMaximizer::setCeilingDb(float newCeilingDb) noexcept
{
    ceilingDb = std::clamp(newCeilingDb, -6.0f, 0.0f);
}

void LiteMaximizer::setTruePeak(bool truePeak) noexcept
{
    truePeakMode = truePeak;
}

void LiteMaximizer::setEngaged(bool engaged) noexcept
{
    const float target = engaged ? 1.0f : 0.0f;
    if (target > mixTarget)
    {
        // The frames in the look-ahead came in before the switch; the mix is whole when the
        // first one from after it comes out.
        mixRising = true;
        mixRiseStep = (1.0f - mix) / (float)std::max(lookahead, 1);
    }
    else if (target < mixTarget)
    {
        mixRising = false;
    }
    mixTarget = target;
}

void LiteMaximizer::prepare(double fs, int /*maxBlock*/)
{
    const double rate = effectiveRate(fs);
    probe.prepare(0, rate);

    lookahead = threeMilliseconds(rate) + 44;
    int ringLength = 1;
    while (ringLength <= threeMilliseconds(rate) + 75)
        ringLength <<= 1;
    delayMask = ringLength - 1;
    peakHistory.assign((size_t)ringLength, 0.0f);
    thresholdDelay.assign((size_t)ringLength, 1.0f);
    safetyFactorDelay.assign((size_t)ringLength, 1.0f);
    pastPeaks.assign((size_t)(lookahead + 12), 0.0f);

    bandLimiter.prepare(rate);
    deltaBandLimiter.prepare(rate);

    // A chunk's delayed samples are read from the rings before the chunk is written.
    chunkLength = std::min(maxChunk, lookahead);
    rawDelay.prepare(lookahead, chunkLength);
    detectDelay.prepare(lookahead, chunkLength);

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
    rawDelay.reset();
    detectDelay.reset();
    bandLimiter.reset();
    deltaBandLimiter.reset();
    std::fill(peakHistory.begin(), peakHistory.end(), 0.0f);
    std::fill(thresholdDelay.begin(), thresholdDelay.end(), 1.0f);
    std::fill(safetyFactorDelay.begin(), safetyFactorDelay.end(), 1.0f);
    delayWrite = 0;
    gain = slowEnvelope = safetyGain = 1.0f;
    mix = mixTarget;
    mixRising = false;
    hfPower = fullPower = 0.0f;
    hfLowpass[0] = hfLowpass[1] = 0.0f;
    hfPrevious[0] = hfPrevious[1] = 0.0f;
    hfRatio = 0.0f;
    hfCountdown = 0;
    hfTrimGain = 1.0f;
}

namespace
{
/** Copies n values into a ring at pos, wrapping at mask. */
void writeRing(float* ring, int mask, int pos, const float* src, int n) noexcept
{
    const int first = std::min(n, mask + 1 - pos);
    std::memcpy(ring + pos, src, sizeof(float) * (size_t)first);
    std::memcpy(ring, src + first, sizeof(float) * (size_t)(n - first));
}

/** Copies n values out of a ring from pos, wrapping at mask. */
void readRing(float* dst, const float* ring, int mask, int pos, int n) noexcept
{
    const int first = std::min(n, mask + 1 - pos);
    std::memcpy(dst, ring + pos, sizeof(float) * (size_t)first);
    std::memcpy(dst + first, ring, sizeof(float) * (size_t)(n - first));
}
} // namespace

MIREL_ALWAYS_INLINE void LiteMaximizer::measureHighShare(const float* dL, const float* dR, int n,
                                                         float thr) noexcept
{
    float lowL = hfLowpass[0], lowR = hfLowpass[1];
    float previousL = hfPrevious[0], previousR = hfPrevious[1];
    float high = hfPower, full = fullPower, share = hfRatio, trim = hfTrimGain;
    float applied = truePeakMode ? trim : 1.0f; // SAMPLE PEAK ignores the trim
    int countdown = hfCountdown;
    for (int i = 0; i < n; ++i)
    {
        lowL = hfSplitCoef * (dL[i] + previousL) + hfSplitPole * lowL;
        lowR = hfSplitCoef * (dR[i] + previousR) + hfSplitPole * lowR;
        previousL = dL[i];
        previousR = dR[i];
        const float hL = dL[i] - lowL;
        const float hR = dR[i] - lowR;
        high += hfPowerCoef * (0.5f * (hL * hL + hR * hR) - high);
        full += hfPowerCoef * (0.5f * (dL[i] * dL[i] + dR[i] * dR[i]) - full);
        const float ratio = high / std::max(full, 1.0e-12f);
        share += (ratio > share ? hfRatioAttackCoef : hfRatioReleaseCoef) * (ratio - share);

        // Bright material gets up to 0.6 dB more headroom: none up to 45 % of the power
        // above 6 kHz, all of it from 80 %, a smoothstep in between.
        if (countdown <= 1)
        {
            countdown = 16;
            const float u = std::clamp((share - 0.45f) / 0.35f, 0.0f, 1.0f);
            trim = std::pow(10.0f, -0.6f * u * u * (3.0f - 2.0f * u) / 20.0f);
            applied = truePeakMode ? trim : 1.0f;
        }
        else
        {
            --countdown;
        }
        threshold[i] = applied * thr;
    }
    hfLowpass[0] = lowL;
    hfLowpass[1] = lowR;
    hfPrevious[0] = previousL;
    hfPrevious[1] = previousR;
    hfPower = high;
    fullPower = full;
    hfRatio = share;
    hfTrimGain = trim;
    hfCountdown = countdown;
}

MIREL_ALWAYS_INLINE void LiteMaximizer::exchangeRings(const float* dL, const float* dR, const float* left,
                                                      const float* right, int n) noexcept
{
    detectDelay.process(dL, dR, delayedDetect[0], delayedDetect[1], n);
    rawDelay.process(left, right, delayedRaw[0], delayedRaw[1], n);
    writeRing(peakHistory.data(), delayMask, delayWrite, peaks, n);
    delayWrite = (delayWrite + n) & delayMask;
}

MIREL_ALWAYS_INLINE void LiteMaximizer::exchangeThresholds(int n, float safetyFactor) noexcept
{
    // Those of the frames that come out now, then the chunk's own go in, then those of the
    // frames the chunk's probe values lie between (the chunk's first ones among them).
    const int read = (delayWrite - lookahead) & delayMask;
    readRing(delayedThreshold, thresholdDelay.data(), delayMask, read, n);
    readRing(delayedSafetyFactor, safetyFactorDelay.data(), delayMask, read, n);
    std::fill_n(safetyFactors, n, safetyFactor);
    writeRing(thresholdDelay.data(), delayMask, delayWrite, threshold, n);
    writeRing(safetyFactorDelay.data(), delayMask, delayWrite, safetyFactors, n);
    readRing(probedThreshold, thresholdDelay.data(), delayMask,
             (delayWrite - LiteMaxProbe::delay) & delayMask, n + 1);
}

MIREL_ALWAYS_INLINE void LiteMaximizer::peaksOverTheirThresholds(int n) noexcept
{
    // A peak between two frames is held to the lower of their thresholds.
    for (int i = 0; i < n; ++i)
        peaks[i] /= std::min(probedThreshold[i], probedThreshold[i + 1]);
}

MIREL_ALWAYS_INLINE void LiteMaximizer::maximumBeforeChunk(int n) noexcept
{
    // Frame j's window holds past[j] to the newest frame before the chunk (the chunk being
    // shorter than the window), so olderPeak[j] is a maximum over a suffix of the past.
    // The peaks are never negative, so the zeros of a cleared history change nothing.
    const int pastCount = lookahead + 12;
    float* past = pastPeaks.data();
    readRing(past, peakHistory.data(), delayMask, (delayWrite - pastCount) & delayMask, pastCount);
    float seen = 0.0f;
    for (int k = n - 1; k < pastCount; ++k)
        seen = std::max(seen, past[k]);
    olderPeak[n - 1] = seen;
    for (int j = n - 2; j >= 0; --j)
        olderPeak[j] = seen = std::max(seen, past[j]);
}

MIREL_ALWAYS_INLINE void LiteMaximizer::computeSafetyTargets(int n) noexcept
{
    // t / P above t · safetyFactor, else 1 (t / 0 is infinite there, so the minimum gives 1),
    // with the threshold and factor the sample came in with.
    for (int i = 0; i < n; ++i)
    {
        const float p = std::max(std::fabs(delayedDetect[0][i]), std::fabs(delayedDetect[1][i]));
        const float t = delayedThreshold[i];
        const float over = p > t * delayedSafetyFactor[i] ? p : 0.0f;
        safetyTarget[i] = std::min(t / over, 1.0f);
    }
}

MIREL_ALWAYS_INLINE void LiteMaximizer::stepGains(int n, float& deepest) noexcept
{
    float fast = gain, slow = slowEnvelope, safety = safetyGain, fade = mix;
    const bool rising = mixRising;
    float lowest = deepest;
    float newest = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        // The window's largest peak over its threshold: the frames before the chunk and the
        // chunk up to here.
        newest = std::max(newest, peaks[i]);
        const float peak = std::max(olderPeak[i], newest);
        const float g = peak > 1.0f ? 1.0f / peak : 1.0f;

        // The fast gain may not recover above 3/4 of the way plus 1/4 of the slow envelope.
        slow += (g < slow ? attackCoef : slowReleaseCoef) * (g - slow);
        const float g2 = std::min(g, 0.75f + 0.25f * slow);
        fast += (g2 < fast ? attackCoef : releaseCoef) * (g2 - fast);

        const float s = safetyTarget[i];
        safety = s < safety ? s : safety + safetyReleaseCoef * (s - safety);

        fade = rising ? std::min(1.0f, fade + mixRiseStep) : fade + mixCoef * (mixTarget - fade);
        const float G = std::min(safety, fast);
        const float e = 1.0f - fade * (1.0f - G);
        lowest = std::min(lowest, e);
        chunkGain[i] = G;
        chunkMix[i] = fade;
        chunkEffective[i] = e;
    }
    gain = fast;
    slowEnvelope = slow;
    safetyGain = safety;
    mix = fade;
    mixRising = rising && fade < 1.0f;
    deepest = lowest;
}

MIREL_ALWAYS_INLINE void LiteMaximizer::writeOutput(float* left, float* right, int n) const noexcept
{
    // In TRUE PEAK the mix fades between the delayed input and the limited band-limited
    // signal; in SAMPLE PEAK the effective gain scales the delayed input.
    if (truePeakMode)
    {
        for (int i = 0; i < n; ++i)
        {
            const float G = chunkGain[i];
            const float m = chunkMix[i];
            left[i] = (1.0f - m) * delayedRaw[0][i] + G * m * delayedDetect[0][i];
            right[i] = (1.0f - m) * delayedRaw[1][i] + G * m * delayedDetect[1][i];
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            left[i] = chunkEffective[i] * delayedDetect[0][i];
            right[i] = chunkEffective[i] * delayedDetect[1][i];
        }
    }
}

MIREL_VECTOR_CLONES
void LiteMaximizer::processChunk(float* left, float* right, int n, float thr, float safetyFactor,
                                 float& deepest) noexcept
{
    // Detection signal: the band-limiting filter runs in both modes so a mode switch
    // only changes which signal is selected.
    bandLimiter.process(left, right, detect[0], detect[1], n);
    const float* dL = truePeakMode ? detect[0] : left;
    const float* dR = truePeakMode ? detect[1] : right;

    // Share of the detection power above 6 kHz, and the threshold of every frame.
    measureHighShare(dL, dR, n, thr);

    // Peaks to hold: the interpolated peaks of the detection signal, or the sample peaks.
    if (truePeakMode)
        probe.process(dL, dR, peaks, n);
    else
        probe.processSamplePeaks(left, right, peaks, n);

    // Every frame's threshold travels with it: the peaks are taken over the thresholds of
    // the frames they lie between, and the frames that come out keep their own.
    exchangeThresholds(n, safetyFactor);
    peaksOverTheirThresholds(n);

    // Sliding maximum of the peaks over the last lookahead + 13 frames: the part before
    // the chunk here, the chunk's own part while the gains step.
    maximumBeforeChunk(n);

    // Look-ahead: the samples lookahead frames older come out, then the chunk goes in.
    exchangeRings(dL, dR, left, right, n);

    // Safety gain target of the very sample that is output.
    computeSafetyTargets(n);

    // The recursive part: envelopes, safety gain and mix, frame by frame.
    stepGains(n, deepest);

    writeOutput(left, right, n);
}

void LiteMaximizer::process(float* left, float* right, int numSamples)
{
    if (left == nullptr || right == nullptr || peakHistory.empty())
        return;

    const float margin = truePeakMode ? 0.15f : 0.01f;
    const float thr = std::pow(10.0f, (ceilingDb - margin) / 20.0f);
    const float safetyFactor = truePeakMode ? 1.0059f : 1.0f;
    float deepest = 1.0f;

    for (int start = 0; start < numSamples; start += chunkLength)
        processChunk(left + start, right + start, std::min(chunkLength, numSamples - start), thr,
                     safetyFactor, deepest);

    readings.gainDb = std::max(20.0f * std::log10(std::max(deepest, 1.0e-9f)), -100.0f);
}

void LiteMaximizer::bandLimitDelta(float* left, float* right, int numSamples)
{
    if (left == nullptr || right == nullptr)
        return;

    const bool replace = truePeakMode && mixTarget > 0.5f;
    if (replace)
    {
        deltaBandLimiter.process(left, right, left, right, numSamples);
        return;
    }
    // Only the states advance; the filtered values go to scratch.
    for (int start = 0; start < numSamples; start += maxChunk)
    {
        const int n = std::min(maxChunk, numSamples - start);
        deltaBandLimiter.process(left + start, right + start, detect[0], detect[1], n);
    }
}
