#pragma once

#include "dsp/bus/DetectorLevels.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/** DENSITY: parallel upward compression folded into one gain per sample.

    A 4:1 compressed copy with its threshold 12 to 22 dB under the learnt programme
    reference is added to the dry signal at up to +6 dB, so quiet passages come up
    while peaks, which the parallel path squashes, stay nearly where they were.
    The parallel path's attack follows the GLUE amount.

    The block is worked through in chunks, in passes: the controls, the detector and the
    tracker, the target of every sample, the followers, and the gains. */
class DensityCompressor
{
public:
    struct Readings
    {
        /** Largest lift of the last block in dB (zero or positive). */
        float liftDb = 0.0f;
    };

    void prepare(double sampleRate, int maxBlock);
    /** Clears the detector and followers and jumps to the amounts set. */
    void reset();
    /** The DENSITY amount, 0 to 1; process() glides to it over 80 ms. Not a number gives 0.5. */
    void setAmount(float amount) noexcept;
    /** The GLUE amount, 0 to 1, which sets the parallel path's attack (1 ms to 20 ms). */
    void setGlueAmount(float amount) noexcept;
    void process(float* left, float* right, int numSamples);

    const Readings& getReadings() const noexcept { return readings; }

private:
    static constexpr int chunkLength = 128; // a multiple of 4, the width of the level conversions

    /** Attack of the fast follower: 1 ms plus 19 ms times the GLUE amount. */
    float attackCoefficient(float glueAmount) const noexcept;

    /** The smoothed amounts and the fast attack in force at every sample of the chunk. */
    void takeControls(int n) noexcept;
    /** The detector power of each finite pair, and the levels after it. */
    void detect(const float* left, const float* right, int n, bool allFinite) noexcept;
    /** Lift and parallel-path target of every sample of the chunk. */
    void takeTargets(int n) noexcept;
    /** The two followers over the chunk, giving the parallel path's reduction of each sample. */
    void follow(const float* left, const float* right, int n, bool allFinite) noexcept;
    /** Applies the total gains; returns the largest. */
    float applyGains(float* left, float* right, int n, bool allFinite) noexcept;

    double sampleRate = 48000.0;
    float fastAttack = 0.0f, fastRelease = 0.0f, slowAttack = 0.0f, slowRelease = 0.0f;
    float fastReduction = 0.0f, slowReduction = 0.0f;
    int attackRefreshCounter = 0;
    float amountTarget = 0.5f, glueAmountTarget = 0.5f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> amount;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> glueAmount;
    Readings readings;

    /** The last attack computed, for the GLUE amount it was computed from (mostly steady). */
    struct
    {
        float glueAmount = -1.0f;
        float coefficient = 0.0f;
    } attackCache;

    /** Level of the parallel path for the last lift seen; the lift is steady once learnt. */
    struct
    {
        float liftDb = 0.0f;
        float parallelLevel = 0.0f; // 10^(liftDb / 20) - 1
    } levelCache;

    // The detector levels of the chunk: fast power, reference and confidence per sample.
    DetectorLevels<chunkLength> levels;

    // One chunk of the block, per sample.
    using ChunkArray = std::array<float, chunkLength>;
    ChunkArray amountChunk{};    // d
    ChunkArray attackChunk{};    // fast attack coefficient in force
    ChunkArray liftChunk{};      // lift weight w, dB
    ChunkArray targetChunk{};    // parallel-path target, dB
    ChunkArray reductionChunk{}; // parallel-path reduction, dB
    ChunkArray gainChunk{};      // its gain
};
