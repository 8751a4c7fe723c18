#pragma once

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

/** Input-health analyser: level, crest factor and 3-second level of the input's
    LOW, MID and HIGH bands. */
class TriBandAnalyzer
{
public:
    /** Level (300 ms RMS), peak hold, crest factor and 3-second RMS of one band of a
        stereo signal, measured on the two channels' instantaneous mean square. */
    class StereoBandMeter
    {
    public:
        float levelDb = -70.0f;
        float peakDb = -70.0f;
        float crestDb = 0.0f;
        float level3sDb = -70.0f;

        void prepare(double sampleRate);
        void reset() noexcept;

        void push(float left, float right) noexcept
        {
            const double ms = 0.5 * ((double)left * left + (double)right * right);
            const float s = (float)std::max(ms, 0.0);
            const float a = std::sqrt(s);

            // Level: 20 ms smoothing during the warm-up after a reset, 300 ms after it.
            meanSquare += (warmupLeft > 0 ? fastCoef : slowCoef) * (s - meanSquare);
            if (warmupLeft > 0)
                --warmupLeft;

            // Peak hold: instant rise, 500 ms exponential fall towards the current amplitude.
            peak = a > peak ? a : a + (peak - a) * peakDecay;

            // 3-second level: a ring of 30 blocks of 100 ms.
            blockSum += ms;
            if (++blockCount >= blockLength)
            {
                blockPowers[blockIndex] = blockSum / blockLength;
                blockIndex = (blockIndex + 1) % ringBlocks;
                ++blocksProduced;
                blockSum = 0.0;
                blockCount = 0;
            }
        }

        /** Converts the running values into the four readings. */
        void updateReadings() noexcept;

    private:
        static constexpr int ringBlocks = 30;

        float meanSquare = 0.0f;
        float slowCoef = 0.0f, fastCoef = 0.0f;
        float peak = 0.0f;
        float peakDecay = 0.0f;
        int warmupLength = 0;
        int warmupLeft = 0;
        double blockPowers[ringBlocks] = {};
        double blockSum = 0.0;
        int blockLength = 4410;
        int blockCount = 0;
        int blockIndex = 0;
        int64_t blocksProduced = 0;
    };

    void prepare(double sampleRate);
    void reset();
    /** Reads the conditioned input; the buffer is not modified. */
    void process(const float* left, const float* right, int numSamples);

    /** Band 0 LOW, 1 MID, 2 HIGH. */
    const StereoBandMeter& getBand(int index) const noexcept { return meters[index]; }

private:
    static constexpr int antiAliasSections = 8;
    static constexpr int chunkLength = 128;

    static void filterInPlace(juce::dsp::IIR::Filter<float>& filter, float* samples, int numSamples) noexcept;

    double sampleRate = 44100.0;
    StereoBandMeter meters[3];
    // [0] LOW L, [1] LOW R, [2] HIGH L, [3] HIGH R, [4] MID high-pass L, [5] MID high-pass R,
    // [6] MID low-pass L, [7] MID low-pass R.
    juce::dsp::IIR::Filter<float> bandFilters[8];
    juce::dsp::IIR::Filter<float> antiAliasL[antiAliasSections], antiAliasR[antiAliasSections];
    bool antiAliasEnabled = false;
};
