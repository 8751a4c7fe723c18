#include "dsp/bus/InputConditioner.h"

#include "dsp/VectorClones.h"
#include "dsp/bus/Lanes.h"

#include <limits>

InputConditioner::InputConditioner()
{
    // Second-order pass-through sets, created here so that preparing only rewrites their values
    // and the filters never change order (which would make them reallocate their state).
    for (int s = 0; s < numSections; ++s)
    {
        sectionCoefficients[(size_t)s] = new Coefficients(1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
        sections[(size_t)s].coefficients = sectionCoefficients[(size_t)s];
        sections[(size_t)(numSections + s)].coefficients = sectionCoefficients[(size_t)s];
    }
    for (auto& section : sections)
        section.reset();
}

void InputConditioner::prepare(double sampleRate)
{
    // A non-finite rate would poison every coefficient; design for 48 kHz instead.
    const double fs = std::isfinite(sampleRate) ? std::max(sampleRate, 1.0) : 48000.0;

    const auto dcCoefficient = (float)std::exp(-juce::MathConstants<double>::pi / fs);
    leftDc.coefficient = dcCoefficient;
    rightDc.coefficient = dcCoefficient;

    lowPassEnabled = fs >= 88200.0;
    if (lowPassEnabled)
    {
        // Sixth-order Butterworth low-pass as three bilinear (pre-warped) second-order sections.
        const float corner = (float)std::min(0.45 * fs, 32000.0);
        const float n = 1.0f / std::tan(juce::MathConstants<float>::pi * corner / (float)fs);
        const float nSquared = n * n;
        const float inverseQ[numSections] = {1.93185163f, 1.41421354f, 0.517638087f};

        for (int s = 0; s < numSections; ++s)
        {
            const float c = 1.0f / (1.0f + inverseQ[s] * n + nSquared);
            *sectionCoefficients[(size_t)s] = std::array<float, 6>{
                c, 2.0f * c, c, 1.0f, 2.0f * c * (1.0f - nSquared), c * (1.0f - inverseQ[s] * n + nSquared)};
        }
    }

    reset();
}

void InputConditioner::reset()
{
    for (auto* dc : {&leftDc, &rightDc})
        dc->previousInput = dc->previousOutput = 0.0f;
    for (auto& section : sections)
        section.reset();
}

MIREL_VECTOR_CLONES
void InputConditioner::process(float* left, float* right, int numSamples)
{
    if (left == nullptr || right == nullptr || numSamples <= 0)
        return;

    sanitise(left, numSamples);
    sanitise(right, numSamples);
    removeDc(left, right, numSamples);

    // Sample by sample through each section (the framework's block processing would round small
    // states to zero at the end of every block).
    if (lowPassEnabled)
    {
        float* channels[2] = {left, right};
        for (size_t channel = 0; channel < 2; ++channel)
            for (size_t s = 0; s < numSections; ++s)
            {
                auto& section = sections[channel * numSections + s];
                float* x = channels[channel];
                for (int i = 0; i < numSamples; ++i)
                    x[i] = section.processSample(x[i]);
            }
    }
}

MIREL_ALWAYS_INLINE void InputConditioner::sanitise(float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const float x = samples[i];
        const bool finite = std::abs(x) <= std::numeric_limits<float>::max(); // false for infinities and NaN
        samples[i] = finite ? juce::jlimit(-64.0f, 64.0f, x) : 0.0f;
    }
}

MIREL_ALWAYS_INLINE void InputConditioner::removeDc(float* left, float* right, int numSamples) noexcept
{
    const float cL = leftDc.coefficient, cR = rightDc.coefficient;
    float inL = leftDc.previousInput, outL = leftDc.previousOutput;
    float inR = rightDc.previousInput, outR = rightDc.previousOutput;
    for (int i = 0; i < numSamples; ++i)
    {
        const float xL = left[i], xR = right[i];
        outL = xL - inL + cL * outL;
        outR = xR - inR + cR * outR;
        inL = xL;
        inR = xR;
        left[i] = outL;
        right[i] = outR;
    }
    leftDc.previousInput = inL;
    leftDc.previousOutput = outL;
    rightDc.previousInput = inR;
    rightDc.previousOutput = outR;
}
