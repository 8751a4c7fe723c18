#pragma once

#include "dsp/bus/DetectorLevels.h"
#include "dsp/common/SvfLanes.h"
#include "dsp/simd/Vectors.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/** GLUE: stereo-linked bus compressor whose threshold sits under a programme
    reference level learnt by its ReferenceLevelTracker. Gain reduction only.

    The detector is the power of the 50 Hz high-passed signal; the reduction
    follows a fast and a slow follower, blended so that sustained reduction comes
    from the slow one and short peaks add only half of the fast one's excess.

    The block is worked through in chunks, in passes: the detector and the tracker, the
    target reduction of every sample, the followers, and the gains. */
class GlueCompressor
{
public:
    struct Readings
    {
        /** Deepest reduction of the last block in dB (zero or negative). */
        float gainReductionDb = 0.0f;
    };

    void prepare(double sampleRate, int maxBlock);
    /** Clears the detector and followers and jumps to the amount set. */
    void reset();
    /** The GLUE amount, 0 to 1; process() glides to it over 80 ms. Not a number gives 0.5. */
    void setAmount(float amount) noexcept;
    void process(float* left, float* right, int numSamples);

    const Readings& getReadings() const noexcept { return readings; }

private:
    static constexpr int chunkLength = 128; // a multiple of 4, the width of the level conversions

    /** The high-passed detector power of each finite pair, and the levels after it. */
    void detect(const float* left, const float* right, int n, bool allFinite) noexcept;
    /** Target reduction in dB of every sample of the chunk. */
    void takeTargets(int n) noexcept;
    /** The two followers over the chunk, giving the reduction applied to each sample. */
    void follow(const float* left, const float* right, int n, bool allFinite) noexcept;
    /** Applies the reductions; returns the deepest. */
    float applyReductions(float* left, float* right, int n) noexcept;

    double sampleRate = 48000.0;
    SvfLanes<mirel::simd::Double2> detector; // 50 Hz high-pass; lane 0 is the left channel, lane 1 the right
    float fastAttack = 0.0f, fastRelease = 0.0f, slowAttack = 0.0f, slowRelease = 0.0f;
    float fastReduction = 0.0f, slowReduction = 0.0f;
    float amountTarget = 0.5f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> amount;
    Readings readings;

    // The detector levels of the chunk: fast power, reference and confidence per sample.
    DetectorLevels<chunkLength> levels;

    // One chunk of the block, per sample.
    using ChunkArray = std::array<float, chunkLength>;
    ChunkArray amountChunk{};  // g
    ChunkArray targetChunk{};  // target reduction, dB
    ChunkArray appliedChunk{}; // applied reduction, dB (0 where nothing is applied)
    ChunkArray gainChunk{};
};
