#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cstdint>
#include <vector>

struct LUFSMeterTestAccess;

/** Loudness after ITU-R BS.1770: momentary (400 ms), short-term (3 s) and gated
    integrated loudness. Constant cost per 100 ms block whatever the programme length. */
class LUFSMeter
{
public:
    void prepare(double sampleRate);
    void reset();
    void processStereo(const float* left, const float* right, int numSamples);
    /** Feeds one channel, measured as if both channels of a pair carried it. */
    void processMono(const float* samples, int numSamples);
    void updateLUFS();

    float momentaryLufs = -70.0f;
    float shortTermLufs = -70.0f;
    float integratedLufs = -70.0f;

private:
    // Tests and benchmarks reach the block and histogram bookkeeping through this;
    // the plug-in never uses it.
    friend struct LUFSMeterTestAccess;

    static constexpr int ringBlocks = 30;
    static constexpr int histogramBins = 10001;
    static constexpr int topBin = histogramBins - 1;
    static constexpr int filterChunk = 256;

    static void kWeight(juce::dsp::IIR::Filter<float>& shelf, juce::dsp::IIR::Filter<float>& highPass,
                        const float* input, float* output, int numSamples) noexcept;
    void completeBlock();
    double meanOfNewestBlocks(int count) const noexcept;
    void addGatingBlock(double meanSquare) noexcept;
    static float toLufs(double meanSquare) noexcept;

    double sampleRate = 44100.0;
    juce::dsp::IIR::Filter<float> rlbFilterL, rlbFilterR;
    juce::dsp::IIR::Filter<float> preFilterL, preFilterR;

    std::vector<double> blockPowers;
    int blockIndex = 0;
    double blockSum = 0.0;
    int blockCount = 0;
    int blockLength = 4410;

    std::vector<double> histogramEnergy;
    std::vector<uint64_t> histogramCount;
    std::vector<int> histogramStamp;
    int generation = 1;
    double gatedEnergy = 0.0;
    uint64_t gatedBlocks = 0;
    uint64_t blocksProduced = 0;
};
