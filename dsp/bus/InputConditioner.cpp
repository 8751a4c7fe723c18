#include "dsp/bus/InputConditioner.h"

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

void InputConditioner::process(float* left, float* right, int numSamples)
{
    if (left == nullptr || right == nullptr)
        return;

    for (int i = 0; i < numSamples; ++i)
    {
        left[i] = conditionSample(left[i], leftDc, sections.data());
        right[i] = conditionSample(right[i], rightDc, sections.data() + numSections);
    }
}
