#include "metering/LUFSMeter.h"

#include "dsp/VectorClones.h"
#include "metering/LaneCascade.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double lufsOffset = -0.691;
constexpr double absoluteGateLufs = -70.0;
constexpr double binWidthLu = 0.01;
constexpr double topOfRangeLufs = 30.0;

/** The two K-weighting stages, designed in double and kept as float coefficients. */
struct Coefficients
{
    double b0, b1, b2, a1, a2;
};

/** First K-weighting stage: the head-related high shelf (+4 dB above about 1.7 kHz). */
Coefficients designShelf(double fs)
{
    const double K = std::tan(5284.0785786476281 / fs);
    const double Vh = 1.5848647011308556;
    const double Vb = 1.2587209302325617;
    const double Q = 0.7071752369554196;
    const double a0 = 1.0 + K / Q + K * K;
    return {(Vh + Vb * K / Q + K * K) / a0, 2.0 * (K * K - Vh) / a0, (Vh - Vb * K / Q + K * K) / a0,
            2.0 * (K * K - 1.0) / a0, (1.0 - K / Q + K * K) / a0};
}

/** Second K-weighting stage: the RLB high-pass at about 38 Hz; its numerator stays 1, -2, 1. */
Coefficients designHighPass(double fs)
{
    const double K = std::tan(119.8061151453059 / fs);
    const double Q = 0.5003270373238773;
    const double a0 = 1.0 + K / Q + K * K;
    return {1.0, -2.0, 1.0, 2.0 * (K * K - 1.0) / a0, (1.0 - K / Q + K * K) / a0};
}

constexpr int jointLanes = 2 * LUFSMeter::maxJointFeeds;

/** Meter m of a joint feed runs its left channel in lane m and its right in lane m + 4. */
constexpr int laneOf(int meter, int channel)
{
    return meter + channel * LUFSMeter::maxJointFeeds;
}

/** The two K-weighting stages for all lanes of a joint feed. */
using KWeighting = LaneCascade<jointLanes>;

/** Filters len frames of the eight lanes through both stages (shelf first) and adds each
    pair's weighted squares, in double, to its sum. Everything stays in registers; the lane
    loops become vector operations. */
MIREL_VECTOR_CLONES
void kWeightAndSum(KWeighting::Stage& shelf, KWeighting::Stage& highPass, const float* const* source, int len,
                   double* sums) noexcept
{
    KWeighting kWeighting(shelf, highPass);
    double acc[LUFSMeter::maxJointFeeds];
    for (int m = 0; m < LUFSMeter::maxJointFeeds; ++m)
        acc[m] = sums[m];

        // Two frames per turn of the loop halve its bookkeeping.
#pragma GCC unroll 2
    for (int i = 0; i < len; ++i)
    {
        float x[jointLanes], y[jointLanes];
        for (int k = 0; k < jointLanes; ++k)
            x[k] = source[k][i];
        kWeighting.process(shelf, highPass, x, y);
        // The square of a float is exact in double; each pair sums once, then joins its total.
        for (int m = 0; m < LUFSMeter::maxJointFeeds; ++m)
        {
            const double left = y[laneOf(m, 0)], right = y[laneOf(m, 1)];
            acc[m] += left * left + right * right;
        }
    }

    for (int m = 0; m < LUFSMeter::maxJointFeeds; ++m)
        sums[m] = acc[m];
    kWeighting.store(shelf, highPass);
}

/** States that have decayed to the order of 1e-8 are cleared, so that a silent input never
    leaves the filters running on denormals. */
inline void snapToZero(float& state) noexcept
{
    if (!(state < -1.0e-8f || state > 1.0e-8f))
        state = 0.0f;
}
} // namespace

void LUFSMeter::prepare(double newSampleRate)
{
    // Rates below 1 Hz (and non-finite ones) are taken as 1 Hz.
    sampleRate = (std::isfinite(newSampleRate) && newSampleRate >= 1.0) ? newSampleRate : 1.0;
    blockLength = std::max(1, (int)std::lround(0.1 * sampleRate));

    const auto assign = [](Biquad& f, const Coefficients& c)
    {
        f.b0 = (float)c.b0;
        f.b1 = (float)c.b1;
        f.b2 = (float)c.b2;
        f.a1 = (float)c.a1;
        f.a2 = (float)c.a2;
    };
    assign(preFilter, designShelf(sampleRate));
    assign(rlbFilter, designHighPass(sampleRate));

    blockPowers.assign(ringBlocks, 0.0);
    histogramEnergy.assign(histogramBins, 0.0);
    histogramCount.assign(histogramBins, 0);
    histogramStamp.assign(histogramBins, 0);

    reset();
}

void LUFSMeter::reset()
{
    for (auto* filter : {&preFilter, &rlbFilter})
        for (int ch = 0; ch < 2; ++ch)
            filter->s1[ch] = filter->s2[ch] = 0.0f;

    std::fill(blockPowers.begin(), blockPowers.end(), 0.0);
    blockIndex = 0;
    blockSum = 0.0;
    blockCount = 0;
    momentaryLufs = shortTermLufs = integratedLufs = -70.0f;

    // A new generation empties the histogram without touching its bins. Only when the
    // counter wraps around (after 2^32 resets) are the stamps cleared, so that no bin
    // written 2^32 generations ago can pass as current.
    generation = (int)((unsigned)generation + 1u);
    if (generation == 0)
    {
        std::fill(histogramStamp.begin(), histogramStamp.end(), 0);
        generation = 1;
    }
    lowestBinUsed = histogramBins;
    highestBinUsed = -1;

    gatedEnergy = 0.0;
    gatedBlocks = 0;
    blocksProduced = 0;
}

void LUFSMeter::processStereo(const float* left, const float* right, int numSamples)
{
    const Feed feed{this, left, right};
    processJointly(&feed, 1, numSamples);
}

void LUFSMeter::processMono(const float* samples, int numSamples)
{
    const Feed feed{this, samples, nullptr};
    processJointly(&feed, 1, numSamples);
}

void LUFSMeter::processJointly(const Feed* feeds, int numFeeds, int numSamples)
{
    // A mono feed runs its left filters in both of its lanes on the same signal, so both
    // lanes are equal and the pair adds 2 y^2. Unused lanes repeat a used source through
    // pass-through filters and are never summed.
    LUFSMeter* meters[maxJointFeeds] = {};
    bool mono[maxJointFeeds] = {};
    const float* source[jointLanes] = {};
    KWeighting::Stage shelf, highPass;
    int active = 0;

    for (int f = 0; f < std::min(numFeeds, maxJointFeeds); ++f)
    {
        LUFSMeter* meter = feeds[f].meter;
        if (meter == nullptr || meter->blockPowers.empty()) // not prepared
            continue;

        const int m = active++;
        meters[m] = meter;
        mono[m] = feeds[f].right == nullptr;
        for (int ch = 0; ch < 2; ++ch)
        {
            const int lane = laneOf(m, ch);
            const int filterChannel = mono[m] ? 0 : ch;
            source[lane] = (ch == 0 || mono[m]) ? feeds[f].left : feeds[f].right;
            const Biquad& pre = meter->preFilter;
            const Biquad& rlb = meter->rlbFilter;
            shelf.setLane(lane, pre, pre.s1[filterChannel], pre.s2[filterChannel]);
            highPass.setLane(lane, rlb, rlb.s1[filterChannel], rlb.s2[filterChannel]);
        }
    }
    if (active == 0 || numSamples <= 0)
        return;

    for (int m = active; m < maxJointFeeds; ++m)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            const int lane = laneOf(m, ch);
            source[lane] = source[0];
            shelf.b0[lane] = highPass.b0[lane] = 1.0f;
        }
    }

    // Segments end where a meter completes a 100 ms block, so each block's sum is exactly
    // the sum of its own frames, added frame by frame.
    for (int done = 0; done < numSamples;)
    {
        int len = numSamples - done;
        double sums[maxJointFeeds] = {};
        for (int m = 0; m < active; ++m)
        {
            len = std::min(len, meters[m]->blockLength - meters[m]->blockCount);
            sums[m] = meters[m]->blockSum;
        }

        const float* from[jointLanes];
        for (int lane = 0; lane < jointLanes; ++lane)
            from[lane] = source[lane] + done;
        kWeightAndSum(shelf, highPass, from, len, sums);
        done += len;

        for (int m = 0; m < active; ++m)
        {
            LUFSMeter& meter = *meters[m];
            meter.blockSum = sums[m];
            meter.blockCount += len;
            if (meter.blockCount >= meter.blockLength)
            {
                for (const int lane : {laneOf(m, 0), laneOf(m, 1)})
                    for (float* state :
                         {&shelf.s1[lane], &shelf.s2[lane], &highPass.s1[lane], &highPass.s2[lane]})
                        snapToZero(*state);
                meter.completeBlock();
            }
        }
    }

    for (int m = 0; m < active; ++m)
    {
        // A mono feed leaves the right filters untouched.
        for (int ch = 0; ch < (mono[m] ? 1 : 2); ++ch)
        {
            const int lane = laneOf(m, ch);
            meters[m]->preFilter.s1[ch] = shelf.s1[lane];
            meters[m]->preFilter.s2[ch] = shelf.s2[lane];
            meters[m]->rlbFilter.s1[ch] = highPass.s1[lane];
            meters[m]->rlbFilter.s2[ch] = highPass.s2[lane];
        }
    }
}

void LUFSMeter::completeBlock()
{
    blockPowers[(size_t)blockIndex] = blockSum / blockCount;
    ++blocksProduced;
    blockIndex = (blockIndex + 1) % ringBlocks;
    blockSum = 0.0;
    blockCount = 0;
    updateLUFS();
}

void LUFSMeter::updateLUFS()
{
    if (blockPowers.empty())
        return;

    const int available = (int)std::min<uint64_t>(ringBlocks, blocksProduced);
    const double momentaryPower = meanOfNewestBlocks(std::min(available, 4));

    momentaryLufs = toLufs(momentaryPower);
    shortTermLufs = toLufs(meanOfNewestBlocks(available));

    // Once four blocks exist, the newest four form a 400 ms gating block (75 % overlap).
    if (blocksProduced >= 4 && momentaryPower > 0.0 && std::isfinite(momentaryPower))
        addGatingBlock(momentaryPower);
}

double LUFSMeter::meanOfNewestBlocks(int count) const noexcept
{
    if (count <= 0)
        return 0.0;

    double sum = 0.0;
    for (int k = 1; k <= count; ++k)
        sum += blockPowers[(size_t)((blockIndex - k + ringBlocks) % ringBlocks)];
    return sum / count;
}

void LUFSMeter::addGatingBlock(double meanSquare) noexcept
{
    const double loudness = 10.0 * std::log10(meanSquare) + lufsOffset;
    if (!std::isfinite(loudness) || loudness < absoluteGateLufs)
        return;

    const int bin = std::min(
        topBin, (int)std::floor((std::min(loudness, topOfRangeLufs) - absoluteGateLufs) / binWidthLu));
    if (histogramStamp[(size_t)bin] != generation)
    {
        histogramStamp[(size_t)bin] = generation;
        histogramEnergy[(size_t)bin] = 0.0;
        histogramCount[(size_t)bin] = 0;
    }
    histogramEnergy[(size_t)bin] += meanSquare;
    histogramCount[(size_t)bin] += 1;
    lowestBinUsed = std::min(lowestBinUsed, bin);
    highestBinUsed = std::max(highestBinUsed, bin);

    gatedEnergy += meanSquare;
    gatedBlocks += 1;

    // Relative gate, 10 LU under the mean of the blocks that passed the absolute gate.
    const double gate =
        std::max(10.0 * std::log10(gatedEnergy / (double)gatedBlocks) + lufsOffset - 10.0, absoluteGateLufs);

    int firstBin = 0;
    if (gate > topOfRangeLufs)
        firstBin = topBin;
    else if (gate > absoluteGateLufs)
        firstBin = std::clamp((int)std::ceil((gate - absoluteGateLufs) / binWidthLu - 0.5), 0, topBin);

    // Bins outside the range written since the reset are empty; the scan skips them.
    double energy = 0.0;
    uint64_t blocks = 0;
    for (int b = std::max(firstBin, lowestBinUsed); b <= highestBinUsed; ++b)
    {
        if (histogramStamp[(size_t)b] == generation)
        {
            energy += histogramEnergy[(size_t)b];
            blocks += histogramCount[(size_t)b];
        }
    }

    if (blocks == 0)
        return;

    const double integrated = 10.0 * std::log10(energy / (double)blocks) + lufsOffset;
    integratedLufs = std::isfinite(integrated) ? (float)std::max(integrated, absoluteGateLufs) : -70.0f;
}

float LUFSMeter::toLufs(double meanSquare) noexcept
{
    if (!(meanSquare > 0.0) || !std::isfinite(meanSquare))
        return -70.0f;

    const double loudness = 10.0 * std::log10(meanSquare) + lufsOffset;
    return std::isfinite(loudness) ? (float)std::max(loudness, absoluteGateLufs) : -70.0f;
}
