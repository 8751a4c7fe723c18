#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>

/** First stage of the chain: replaces non-finite samples, clamps absurd values,
    removes DC and (from 88.2 kHz) band-limits the input to 32 kHz.
    Runs in place on both channels of every block, one step at a time over the whole block. */
class InputConditioner
{
public:
    InputConditioner();

    void prepare(double sampleRate, int maxBlock);
    void reset();
    void process(float* left, float* right, int numSamples);

    bool isLowPassEnabled() const noexcept { return lowPassEnabled; }

private:
    /** First-order DC blocker with its corner near 0.5 Hz: y = x - x[-1] + c y[-1]. */
    struct DcBlocker
    {
        float coefficient = 0.0f;
        float previousInput = 0.0f;
        float previousOutput = 0.0f;
    };

    static constexpr int numSections = 3;
    using Filter = juce::dsp::IIR::Filter<float>;
    using Coefficients = juce::dsp::IIR::Coefficients<float>;

    /** A non-finite sample becomes 0, the others are clamped to [-64, 64]. */
    static void sanitise(float* samples, int numSamples) noexcept;
    /** Both channels through their DC blockers. */
    void removeDc(float* left, float* right, int numSamples) noexcept;
    /** Both channels through their three low-pass sections. */
    void lowPass(float* left, float* right, int numSamples) noexcept;

    DcBlocker leftDc, rightDc;
    // Sections 1..3 of the left channel, then of the right channel; section n of both channels
    // shares one coefficient set.
    std::array<Filter, 2 * numSections> sections;
    bool lowPassEnabled = false;
    std::array<Coefficients::Ptr, numSections> sectionCoefficients;
};
