#pragma once

#include "dsp/bus/ReferenceLevelTracker.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** DENSITY: parallel upward compression folded into one gain per sample.

    A 4:1 compressed copy with its threshold 12 to 22 dB under the learnt programme
    reference is added to the dry signal at up to +6 dB, so quiet passages come up
    while peaks, which the parallel path squashes, stay nearly where they were.
    The parallel path's attack follows the GLUE amount. */
class DensityCompressor
{
public:
    /** compression and punch are the raw parameter values in percent. */
    void prepare(double sampleRate, float compression, float punch);
    void reset(float compression, float punch);
    void process(float* left, float* right, int numSamples, float compression, float punch);

    /** Largest lift of the last block in dB (zero or positive). */
    float densityLiftDb = 0.0f;

private:
    /** Attack of the fast follower: 1 ms plus 19 ms times the GLUE amount. */
    float attackCoefficient(float glueAmount) const noexcept;

    /** Target reduction of the parallel path in dB for amount d. */
    float parallelTarget(float d) const noexcept;

    double sampleRate = 48000.0;
    float detectorCoefficient = 0.0f;
    float fastAttack = 0.0f, fastRelease = 0.0f, slowAttack = 0.0f, slowRelease = 0.0f;
    float fastPower = 0.0f;
    float fastReduction = 0.0f, slowReduction = 0.0f;
    int attackRefreshCounter = 0;
    ReferenceLevelTracker tracker;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> amount;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> glueAmount;

    /** Level of the parallel path for the last lift seen; the lift is steady once learnt. */
    struct
    {
        float liftDb = 0.0f;
        float parallelLevel = 0.0f; // 10^(liftDb / 20) - 1
    } levelCache;
};
