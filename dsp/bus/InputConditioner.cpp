#include "dsp/bus/InputConditioner.h"

#include "dsp/VectorClones.h"
#include "dsp/simd/Vectors.h"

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

void InputConditioner::prepare(double sampleRate, int /*maxBlock*/)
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

    if (lowPassEnabled)
        lowPass(left, right, numSamples);
}

MIREL_ALWAYS_INLINE void InputConditioner::lowPass(float* left, float* right, int numSamples) noexcept
{
    // Sample by sample through each section (the framework's block processing would round small
    // states to zero at the end of every block), as a wavefront: in step i section 1 takes sample i,
    // section 2 section 1's output of sample i - 1 and section 3 section 2's output of sample i - 2,
    // so that the six recursions of a step do not wait on each other. Each section sees the same
    // samples in the same order as when run one after the other.
    std::array<float, 2> first{}, second{}; // the held outputs of sections 1 and 2 of each channel
    float* channels[2] = {left, right};

    const auto step = [&](int i, bool runFirst, bool runSecond, bool runThird) MIREL_ALWAYS_INLINE_LAMBDA
    {
        for (size_t channel = 0; channel < 2; ++channel)
        {
            auto* section = sections.data() + channel * numSections;
            float* x = channels[channel];
            if (runThird)
                x[i - 2] = section[2].processSample(second[channel]);
            if (runSecond)
                second[channel] = section[1].processSample(first[channel]);
            if (runFirst)
                first[channel] = section[0].processSample(x[i]);
        }
    };
    const auto edgeStep = [&](int i) MIREL_ALWAYS_INLINE_LAMBDA
    { step(i, i < numSamples, i >= 1 && i <= numSamples, i >= 2); };

    // Prologue: the wavefront fills over steps 0 and 1; epilogue: it drains over the last two.
    for (int i = 0; i < 2; ++i)
        edgeStep(i);
    for (int i = 2; i < numSamples; ++i)
        step(i, true, true, true);
    for (int i = std::max(2, numSamples); i < numSamples + 2; ++i)
        edgeStep(i);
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
