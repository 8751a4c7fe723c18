#include "metering/TriBandAnalyzer.h"

#include "dsp/VectorClones.h"
#include "dsp/common/FilterSteps.h"
#include "dsp/simd/Vectors.h"
#include "metering/LaneCascade.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
using Design = juce::dsp::IIR::ArrayCoefficients<float>;

/** Q of the eight sections of a 16th-order Butterworth low-pass. */
constexpr float butterworth16Q[8] = {0.5024193f, 0.5224986f, 0.566944f,  0.6468218f,
                                     0.7881546f, 1.0606776f, 1.7224472f, 5.1011486f};
constexpr float crossoverQ = 0.707f;

float onePoleCoefficient(float seconds, float rate)
{
    return 1.0f - std::exp(-1.0f / (seconds * rate));
}

float levelDbOf(double meanSquare)
{
    return (float)std::max(10.0 * std::log10(meanSquare), -70.0);
}

void assign(TriBandAnalyzer::Biquad& filter, const std::array<float, 6>& c)
{
    // The framework's designs come with a0 = 1: b0, b1, b2, a0, a1, a2.
    filter.b0 = c[0];
    filter.b1 = c[1];
    filter.b2 = c[2];
    filter.a1 = c[4];
    filter.a2 = c[5];
}

/** States that have decayed to the order of 1e-8 are cleared, so that a silent input never
    leaves the filters running on denormals. */
void snapToZero(TriBandAnalyzer::Biquad& filter) noexcept
{
    for (float* state : {&filter.s1, &filter.s2})
        if (!(*state < -1.0e-8f || *state > 1.0e-8f))
            *state = 0.0f;
}

// The band filters as the lanes of two stages. The first, from the input: the LOW low-pass,
// the MID high-pass and the HIGH high-pass, each on left and right, in lanes 0 to 5. The
// second passes lanes 0, 1, 4 and 5 through and runs the MID low-pass in lanes 2 and 3, so
// its lanes hold the three bands' left and right signals side by side. Lanes 6 and 7 carry
// nothing.
constexpr int filterLanes = 8;
constexpr int bandLanes = 4;
constexpr int firstStageFilter[6] = {0, 1, 4, 5, 2, 3};
constexpr int secondStageFilter[2] = {6, 7};
constexpr int secondStageLane[2] = {2, 3};

using BandCascade = LaneCascade<filterLanes>;

/** The three meters' running values as lanes 0 LOW, 1 MID, 2 HIGH (lane 3 unused). */
struct MeterLanes
{
    float meanSquare[bandLanes] = {}, coef[bandLanes] = {}, peak[bandLanes] = {}, peakDecay[bandLanes] = {};
    double blockSum[bandLanes] = {};
};

/** The per-sample updates of the three meters (lanes 0 LOW, 1 MID, 2 HIGH, 3 unused), given
    each band's instantaneous two-channel mean square ms: the smoothed mean square, the peak
    hold of sqrt(ms) and the running block sum. */
struct MeterStep
{
    mirel::simd::Float4 meanSquare, peak, coef, peakDecay;
    mirel::simd::Double4 blockSum;

    explicit MeterStep(const MeterLanes& m) noexcept
    {
        mirel::simd::load(meanSquare, m.meanSquare);
        mirel::simd::load(peak, m.peak);
        mirel::simd::load(coef, m.coef);
        mirel::simd::load(peakDecay, m.peakDecay);
        mirel::simd::load(blockSum, m.blockSum);
    }

    void store(MeterLanes& m) const noexcept
    {
        mirel::simd::store(m.meanSquare, meanSquare);
        mirel::simd::store(m.peak, peak);
        mirel::simd::store(m.blockSum, blockSum);
    }

    MIREL_ALWAYS_INLINE void operator()(const double (&ms)[bandLanes]) noexcept
    {
        mirel::simd::Double4 power;
        mirel::simd::load(power, ms);
        // s = float(max(ms, 0)); a = sqrt(s). The bound is taken on halves: GCC splits a
        // select on four doubles into scalars where the baseline has only 16-byte registers.
        mirel::simd::Double2 low, high;
        mirel::simd::load(low, ms);
        mirel::simd::load(high, ms + 2);
        const mirel::simd::Double2 zero{};
        low = zero > low ? zero : low;
        high = zero > high ? zero : high;
        const mirel::simd::Float4 s = __builtin_convertvector(
            mirel::simd::Double4{low[0], low[1], high[0], high[1]}, mirel::simd::Float4);
        mirel::simd::Float4 a = s;
        mirel::simd::sqrtInPlace(a);
        meanSquare = meanSquare + coef * (s - meanSquare);
        // Peak hold: a when it exceeds the held peak, else the fall towards it. The fall lies
        // below a exactly when a exceeds the peak, so the larger of the two is taken.
        const mirel::simd::Float4 falling = a + (peak - a) * peakDecay;
        peak = falling > a ? falling : a;
        blockSum = blockSum + power;
    }
};

/** Runs len frames through the band filters and the three meters' per-sample updates. The
    lane loops become vector operations; only the recursions are carried from frame to frame. */
MIREL_VECTOR_CLONES
void filterAndMeter(BandCascade::Stage& first, BandCascade::Stage& second, MeterLanes& meter,
                    const float* left, const float* right, int len) noexcept
{
    BandCascade cascade(first, second);
    MeterStep step(meter);

    for (int i = 0; i < len; ++i)
    {
        float x[filterLanes], y[filterLanes];
        for (int k = 0; k < filterLanes; k += 2)
        {
            x[k] = left[i];
            x[k + 1] = right[i];
        }
        cascade.process(first, second, x, y);

        // Band b's left and right are lanes 2b and 2b + 1; the square of a float is exact in double.
        double ms[bandLanes];
        for (int b = 0; b < bandLanes; ++b)
            ms[b] = 0.5 * ((double)y[2 * b] * y[2 * b] + (double)y[2 * b + 1] * y[2 * b + 1]);
        step(ms);
    }

    cascade.store(first, second);
    step.store(meter);
}

/** The band-limiting cascade of both channels, one section after the other over the chunk. */
MIREL_VECTOR_CLONES
void bandLimit(TriBandAnalyzer::Biquad* sectionsL, TriBandAnalyzer::Biquad* sectionsR, int sections,
               const float* left, const float* right, float* outL, float* outR, int len) noexcept
{
    for (int k = 0; k < sections; ++k)
    {
        auto& fl = sectionsL[k];
        auto& fr = sectionsR[k];
        float l1 = fl.s1, l2 = fl.s2, r1 = fr.s1, r2 = fr.s2;
        const float* inL = k == 0 ? left : outL;
        const float* inR = k == 0 ? right : outR;
        for (int i = 0; i < len; ++i)
        {
            mirel::filtersteps::biquad(inL[i], outL[i], l1, l2, fl.b0, fl.b1, fl.b2, fl.a1, fl.a2);
            mirel::filtersteps::biquad(inR[i], outR[i], r1, r2, fr.b0, fr.b1, fr.b2, fr.a1, fr.a2);
        }
        fl.s1 = l1;
        fl.s2 = l2;
        fr.s1 = r1;
        fr.s2 = r2;
    }
}
} // namespace

//==============================================================================
void TriBandAnalyzer::StereoBandMeter::prepare(double fs)
{
    slowCoef = onePoleCoefficient(0.3f, (float)fs);
    fastCoef = onePoleCoefficient(0.02f, (float)fs);
    peakDecay = (float)std::exp(-1.0 / (0.5 * fs));
    warmupLength = (int)std::lround(0.15 * fs);
    blockLength = std::max(1, (int)std::lround(0.1 * fs));
}

void TriBandAnalyzer::StereoBandMeter::reset() noexcept
{
    meanSquare = 0.0f;
    peak = 0.0f;
    levelDb = -70.0f;
    peakDb = -70.0f;
    crestDb = 0.0f;
    level3sDb = -70.0f;
    warmupLeft = warmupLength;
    std::fill(std::begin(blockPowers), std::end(blockPowers), 0.0);
    blockSum = 0.0;
    blockCount = 0;
    blockIndex = 0;
    blocksProduced = 0;
}

void TriBandAnalyzer::StereoBandMeter::completeBlock() noexcept
{
    blockPowers[blockIndex] = blockSum / blockLength;
    blockIndex = (blockIndex + 1) % ringBlocks;
    ++blocksProduced;
    blockSum = 0.0;
    blockCount = 0;
}

void TriBandAnalyzer::StereoBandMeter::updateReadings() noexcept
{
    levelDb = levelDbOf(std::max(meanSquare, 1.0e-12f));
    peakDb = (float)std::max(20.0 * std::log10(std::max(peak, 1.0e-12f)), -70.0);
    crestDb = std::max(peakDb - levelDb, 0.0f);

    // Until the ring has wrapped, its first entries are exactly the blocks completed so far.
    const int n = (int)std::min<int64_t>(blocksProduced, ringBlocks);
    level3sDb = -70.0f;
    if (n >= 1)
    {
        double sum = 0.0;
        for (int k = 0; k < n; ++k)
            sum += blockPowers[k];
        if (sum > 0.0)
            level3sDb = levelDbOf(sum / n);
    }
}

//==============================================================================
void TriBandAnalyzer::prepare(double newSampleRate)
{
    sampleRate = (std::isfinite(newSampleRate) && newSampleRate >= 1.0) ? newSampleRate : 1.0;
    const double fs = sampleRate;

    // From 88.2 kHz up, the input is first limited to the band a 48 kHz signal can carry,
    // so that the HIGH band reads the same whatever the rate.
    antiAliasEnabled = fs >= 88200.0;
    if (antiAliasEnabled)
    {
        const auto cutoff = (float)std::min(0.45 * fs, 22500.0);
        for (int k = 0; k < antiAliasSections; ++k)
        {
            const auto section = Design::makeLowPass(fs, cutoff, butterworth16Q[k]);
            assign(antiAliasL[k], section);
            assign(antiAliasR[k], section);
        }
    }

    const auto lowSplit = (float)std::min(0.25 * fs, 120.0);
    const auto highSplit = (float)std::min(0.42 * fs, 4800.0);
    const auto lowPassAtLowSplit = Design::makeLowPass(fs, lowSplit, crossoverQ);
    const auto highPassAtHighSplit = Design::makeHighPass(fs, highSplit, crossoverQ);
    const auto highPassAtLowSplit = Design::makeHighPass(fs, lowSplit, crossoverQ);
    const auto lowPassAtHighSplit = Design::makeLowPass(fs, highSplit, crossoverQ);
    for (int ch = 0; ch < 2; ++ch)
    {
        assign(bandFilters[0 + ch], lowPassAtLowSplit);
        assign(bandFilters[2 + ch], highPassAtHighSplit);
        assign(bandFilters[4 + ch], highPassAtLowSplit);
        assign(bandFilters[6 + ch], lowPassAtHighSplit);
    }

    for (auto& meter : meters)
        meter.prepare(fs);

    reset();
}

void TriBandAnalyzer::reset()
{
    for (auto& filter : bandFilters)
        filter.reset();
    for (int k = 0; k < antiAliasSections; ++k)
    {
        antiAliasL[k].reset();
        antiAliasR[k].reset();
    }
    for (auto& meter : meters)
        meter.reset();
}

void TriBandAnalyzer::process(const float* left, const float* right, int numSamples)
{
    float limitedL[chunkLength], limitedR[chunkLength];

    for (int start = 0; start < numSamples;)
    {
        // Chunks also end where the meters complete a 100 ms block, where the filter
        // states are tidied, so the result does not depend on how the input is split.
        int n = std::min(chunkLength, numSamples - start);
        for (const auto& meter : meters)
            n = std::min(n, meter.blockLength - meter.blockCount);

        const float* x = left + start;
        const float* y = right + start;
        if (antiAliasEnabled)
        {
            bandLimit(antiAliasL, antiAliasR, antiAliasSections, x, y, limitedL, limitedR, n);
            x = limitedL;
            y = limitedR;
        }
        measureBands(x, y, n);

        if (meters[0].blockCount == 0)
        {
            for (auto& filter : bandFilters)
                snapToZero(filter);
            for (int k = 0; k < antiAliasSections; ++k)
            {
                snapToZero(antiAliasL[k]);
                snapToZero(antiAliasR[k]);
            }
        }
        start += n;
    }

    for (auto& meter : meters)
        meter.updateReadings();
}

void TriBandAnalyzer::measureBands(const float* left, const float* right, int numSamples) noexcept
{
    BandCascade::Stage first, second;
    const auto load = [this](BandCascade::Stage& stage, int lane, int filter)
    {
        const Biquad& f = bandFilters[filter];
        stage.setLane(lane, f, f.s1, f.s2);
    };
    for (int k = 0; k < 6; ++k)
    {
        load(first, k, firstStageFilter[k]);
        second.b0[k] = 1.0f; // passes the first stage through
    }
    for (int k = 0; k < 2; ++k)
        load(second, secondStageLane[k], secondStageFilter[k]);

    MeterLanes lanes;
    for (int b = 0; b < 3; ++b)
    {
        lanes.meanSquare[b] = meters[b].meanSquare;
        lanes.peak[b] = meters[b].peak;
        lanes.peakDecay[b] = meters[b].peakDecay;
        lanes.blockSum[b] = meters[b].blockSum;
    }

    // Segments end where a meter's warm-up ends or its 100 ms block completes, so that
    // within a segment every meter keeps one smoothing coefficient.
    for (int done = 0; done < numSamples;)
    {
        int len = numSamples - done;
        for (int b = 0; b < 3; ++b)
        {
            const StereoBandMeter& m = meters[b];
            len = std::min(len, m.blockLength - m.blockCount);
            if (m.warmupLeft > 0)
                len = std::min(len, m.warmupLeft);
            lanes.coef[b] = m.warmupLeft > 0 ? m.fastCoef : m.slowCoef;
        }

        filterAndMeter(first, second, lanes, left + done, right + done, len);
        done += len;

        for (int b = 0; b < 3; ++b)
        {
            StereoBandMeter& m = meters[b];
            m.warmupLeft = std::max(0, m.warmupLeft - len);
            m.blockCount += len;
            m.blockSum = lanes.blockSum[b];
            if (m.blockCount >= m.blockLength)
            {
                m.completeBlock();
                lanes.blockSum[b] = m.blockSum;
            }
        }
    }

    for (int b = 0; b < 3; ++b)
    {
        meters[b].meanSquare = lanes.meanSquare[b];
        meters[b].peak = lanes.peak[b];
    }
    const auto store = [this](const BandCascade::Stage& stage, int lane, int filter)
    {
        bandFilters[filter].s1 = stage.s1[lane];
        bandFilters[filter].s2 = stage.s2[lane];
    };
    for (int k = 0; k < 6; ++k)
        store(first, k, firstStageFilter[k]);
    for (int k = 0; k < 2; ++k)
        store(second, secondStageLane[k], secondStageFilter[k]);
}
