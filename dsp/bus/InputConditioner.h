#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>

/** First stage of the chain: replaces non-finite samples, clamps absurd values,
    removes DC and (from 88.2 kHz) band-limits the input to 32 kHz.
    Runs in place on both channels of every block. */
class InputConditioner
{
public:
    InputConditioner();

    void prepare(double sampleRate);
    void reset();
    void process(float* left, float* right, int numSamples);

    bool isLowPassEnabled() const noexcept { return lowPassEnabled; }

private:
    /** First-order DC blocker with its corner near 0.5 Hz. */
    struct DcBlocker
    {
        float coefficient = 0.0f;
        float previousInput = 0.0f;
        float previousOutput = 0.0f;

        float process(float x) noexcept
        {
            const float y = x - previousInput + coefficient * previousOutput;
            previousInput = x;
            previousOutput = y;
            return y;
        }
    };

    static constexpr int numSections = 3;
    using Filter = juce::dsp::IIR::Filter<float>;
    using Coefficients = juce::dsp::IIR::Coefficients<float>;

    static float sanitise(float x) noexcept
    {
        if (!std::isfinite(x))
            return 0.0f;
        return juce::jlimit(-64.0f, 64.0f, x);
    }

    float conditionSample(float x, DcBlocker& dc, Filter* channelSections) noexcept
    {
        float y = dc.process(sanitise(x));
        if (lowPassEnabled)
            for (int s = 0; s < numSections; ++s)
                y = channelSections[s].processSample(y);
        return y;
    }

    DcBlocker leftDc, rightDc;
    // Sections 1..3 of the left channel, then of the right channel; section n of both channels
    // shares one coefficient set.
    std::array<Filter, 2 * numSections> sections;
    bool lowPassEnabled = false;
    std::array<Coefficients::Ptr, numSections> sectionCoefficients;
};
