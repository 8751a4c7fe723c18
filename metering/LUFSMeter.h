#pragma once

#include <cstdint>
#include <vector>

struct LUFSMeterTestAccess;

/** Loudness after ITU-R BS.1770: momentary (400 ms), short-term (3 s) and gated
    integrated loudness. Constant cost per 100 ms block whatever the programme length. */
class LUFSMeter
{
public:
    /** One meter's share of a joint feed: a stereo pair, or a mono signal (right == nullptr)
        measured as if both channels of a pair carried it. */
    struct Feed
    {
        LUFSMeter* meter = nullptr;
        const float* left = nullptr;
        const float* right = nullptr;
    };

    static constexpr int maxJointFeeds = 4;

    void prepare(double sampleRate);
    void reset();
    void processStereo(const float* left, const float* right, int numSamples);
    /** Feeds one channel, measured as if both channels of a pair carried it. */
    void processMono(const float* samples, int numSamples);
    /** Feeds up to four different meters with numSamples samples each in one pass: their
        K-weighting filters run side by side as the lanes of one vector. Each meter measures
        exactly what processStereo or processMono would have measured. */
    static void processJointly(const Feed* feeds, int numFeeds, int numSamples);
    void updateLUFS();

    /** Frames in one 100 ms block at the prepared rate; each completed block brings new
        momentary and short-term values. */
    int getBlockLength() const noexcept { return blockLength; }
    /** 100 ms blocks completed since the last reset. */
    uint64_t getBlocksCompleted() const noexcept { return blocksProduced; }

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

    /** A float biquad in transposed direct form II, a0 normalised to 1; one coefficient set
        shared by both channels, one pair of states per channel. */
    struct Biquad
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float s1[2] = {}, s2[2] = {};
    };

    void completeBlock();
    double meanOfNewestBlocks(int count) const noexcept;
    void addGatingBlock(double meanSquare) noexcept;
    static float toLufs(double meanSquare) noexcept;

    double sampleRate = 44100.0;
    Biquad rlbFilter; // second K-weighting stage (high-pass)
    Biquad preFilter; // first K-weighting stage (high shelf)

    std::vector<double> blockPowers;
    int blockIndex = 0;
    double blockSum = 0.0;
    int blockCount = 0;
    int blockLength = 4410;

    std::vector<double> histogramEnergy;
    std::vector<uint64_t> histogramCount;
    std::vector<int> histogramStamp;
    int generation = 1;
    int lowestBinUsed = histogramBins; // range of the bins written in this generation
    int highestBinUsed = -1;
    double gatedEnergy = 0.0;
    uint64_t gatedBlocks = 0;
    uint64_t blocksProduced = 0;
};
