#pragma once

#include <cstdint>

/** Input-health analyser: level, crest factor and 3-second level of the input's
    LOW, MID and HIGH bands. */
class TriBandAnalyzer
{
public:
    /** Level (300 ms RMS), peak hold, crest factor and 3-second RMS of one band of a
        stereo signal, measured on the two channels' instantaneous mean square. The
        analyser runs the three meters side by side; their running values live here. */
    class StereoBandMeter
    {
    public:
        float levelDb = -70.0f;
        float peakDb = -70.0f;
        float crestDb = 0.0f;
        float level3sDb = -70.0f;

        void prepare(double sampleRate);
        void reset() noexcept;

        /** Converts the running values into the four readings. */
        void updateReadings() noexcept;

    private:
        friend class TriBandAnalyzer;
        static constexpr int ringBlocks = 30;

        /** Closes the running 100 ms block into the 3-second ring. */
        void completeBlock() noexcept;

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

    /** A float biquad in transposed direct form II with a0 normalised to 1. */
    struct Biquad
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float s1 = 0.0f, s2 = 0.0f;

        void reset() noexcept { s1 = s2 = 0.0f; }
    };

    void prepare(double sampleRate);
    void reset();
    /** Reads the conditioned input; the buffer is not modified. */
    void process(const float* left, const float* right, int numSamples);

    /** Band 0 LOW, 1 MID, 2 HIGH. */
    const StereoBandMeter& getBand(int index) const noexcept { return meters[index]; }

private:
    static constexpr int antiAliasSections = 8;
    static constexpr int chunkLength = 256;

    void measureBands(const float* left, const float* right, int numSamples) noexcept;

    double sampleRate = 44100.0;
    StereoBandMeter meters[3];
    // [0] LOW L, [1] LOW R, [2] HIGH L, [3] HIGH R, [4] MID high-pass L, [5] MID high-pass R,
    // [6] MID low-pass L, [7] MID low-pass R.
    Biquad bandFilters[8];
    Biquad antiAliasL[antiAliasSections], antiAliasR[antiAliasSections];
    bool antiAliasEnabled = false;
};
