#pragma once

#include "dsp/bus/ReferenceLevelTracker.h"
#include "dsp/bus/SvfSection.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** GLUE: stereo-linked bus compressor whose threshold sits under a programme
    reference level learnt by its ReferenceLevelTracker. Gain reduction only.

    The detector is the power of the 50 Hz high-passed signal; the reduction
    follows a fast and a slow follower, blended so that sustained reduction comes
    from the slow one and short peaks add only half of the fast one's excess. */
class GlueCompressor
{
public:
    /** punch is the raw "punch" parameter value in percent. */
    void prepare(double sampleRate, float punch);
    void reset(float punch);
    void process(float* left, float* right, int numSamples, float punch);

    /** Deepest reduction of the last block in dB (zero or negative). */
    float glueGainReductionDb = 0.0f;

private:
    /** Target reduction in dB for amount g, weight w and the current detector level. */
    float targetReduction(float g, float weight) const noexcept;

    double sampleRate = 48000.0;
    SvfSection leftDetector, rightDetector;
    float detectorCoefficient = 0.0f;
    float fastAttack = 0.0f, fastRelease = 0.0f, slowAttack = 0.0f, slowRelease = 0.0f;
    float fastPower = 0.0f;
    float fastReduction = 0.0f, slowReduction = 0.0f;
    ReferenceLevelTracker tracker;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> amount;
};
