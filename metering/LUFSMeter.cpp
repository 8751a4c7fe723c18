#include "metering/LUFSMeter.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double lufsOffset = -0.691;
constexpr double absoluteGateLufs = -70.0;
constexpr double binWidthLu = 0.01;
constexpr double topOfRangeLufs = 30.0;

juce::dsp::IIR::Coefficients<float>::Ptr makeCoefficients(double b0, double b1, double b2, double a1,
                                                          double a2)
{
    return new juce::dsp::IIR::Coefficients<float>((float)b0, (float)b1, (float)b2, 1.0f, (float)a1,
                                                   (float)a2);
}

/** First K-weighting stage: the head-related high shelf (+4 dB above about 1.7 kHz). */
juce::dsp::IIR::Coefficients<float>::Ptr makeShelf(double fs)
{
    const double K = std::tan(5284.0785786476281 / fs);
    const double Vh = 1.5848647011308556;
    const double Vb = 1.2587209302325617;
    const double Q = 0.7071752369554196;
    const double a0 = 1.0 + K / Q + K * K;
    return makeCoefficients((Vh + Vb * K / Q + K * K) / a0, 2.0 * (K * K - Vh) / a0,
                            (Vh - Vb * K / Q + K * K) / a0, 2.0 * (K * K - 1.0) / a0,
                            (1.0 - K / Q + K * K) / a0);
}

/** Second K-weighting stage: the RLB high-pass at about 38 Hz; its numerator stays 1, -2, 1. */
juce::dsp::IIR::Coefficients<float>::Ptr makeHighPass(double fs)
{
    const double K = std::tan(119.8061151453059 / fs);
    const double Q = 0.5003270373238773;
    const double a0 = 1.0 + K / Q + K * K;
    return makeCoefficients(1.0, -2.0, 1.0, 2.0 * (K * K - 1.0) / a0, (1.0 - K / Q + K * K) / a0);
}
} // namespace

void LUFSMeter::prepare(double newSampleRate)
{
    // Rates below 1 Hz (and non-finite ones) are taken as 1 Hz.
    sampleRate = (std::isfinite(newSampleRate) && newSampleRate >= 1.0) ? newSampleRate : 1.0;
    blockLength = std::max(1, (int)std::lround(0.1 * sampleRate));

    const auto shelf = makeShelf(sampleRate);
    const auto highPass = makeHighPass(sampleRate);
    preFilterL.coefficients = shelf;
    preFilterR.coefficients = shelf;
    rlbFilterL.coefficients = highPass;
    rlbFilterR.coefficients = highPass;

    blockPowers.assign(ringBlocks, 0.0);
    histogramEnergy.assign(histogramBins, 0.0);
    histogramCount.assign(histogramBins, 0);
    histogramStamp.assign(histogramBins, 0);

    reset();
}

void LUFSMeter::reset()
{
    for (auto* filter : {&preFilterL, &preFilterR, &rlbFilterL, &rlbFilterR})
        filter->reset();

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

    gatedEnergy = 0.0;
    gatedBlocks = 0;
    blocksProduced = 0;
}

void LUFSMeter::processStereo(const float* left, const float* right, int numSamples)
{
    if (blockPowers.empty()) // not prepared
        return;

    float yL[filterChunk], yR[filterChunk];
    for (int start = 0; start < numSamples; start += filterChunk)
    {
        const int n = std::min(filterChunk, numSamples - start);
        kWeight(preFilterL, rlbFilterL, left + start, yL, n);
        kWeight(preFilterR, rlbFilterR, right + start, yR, n);

        for (int i = 0; i < n; ++i)
        {
            blockSum += (double)yL[i] * yL[i] + (double)yR[i] * yR[i];
            if (++blockCount >= blockLength)
                completeBlock();
        }
    }
}

void LUFSMeter::processMono(const float* samples, int numSamples)
{
    if (blockPowers.empty()) // not prepared
        return;

    float y[filterChunk];
    for (int start = 0; start < numSamples; start += filterChunk)
    {
        const int n = std::min(filterChunk, numSamples - start);
        kWeight(preFilterL, rlbFilterL, samples + start, y, n);

        for (int i = 0; i < n; ++i)
        {
            blockSum += 2.0 * ((double)y[i] * y[i]);
            if (++blockCount >= blockLength)
                completeBlock();
        }
    }
}

void LUFSMeter::kWeight(juce::dsp::IIR::Filter<float>& shelf, juce::dsp::IIR::Filter<float>& highPass,
                        const float* input, float* output, int numSamples) noexcept
{
    // The filters run over the chunk at once, which keeps their states in registers.
    std::copy(input, input + numSamples, output);
    float* channels[] = {output};
    juce::dsp::AudioBlock<float> block(channels, 1, (size_t)numSamples);
    juce::dsp::ProcessContextReplacing<float> context(block);
    shelf.process(context);
    highPass.process(context);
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

    double energy = 0.0;
    uint64_t blocks = 0;
    for (int b = firstBin; b <= topBin; ++b)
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
