#include "dsp/loud/LiteSplitClipper.h"

LiteSplitClipper::LiteSplitClipper() = default;
LiteSplitClipper::~LiteSplitClipper() = default;
void LiteSplitClipper::prepare(double, int) { reset(); }
void LiteSplitClipper::reset() {}
void LiteSplitClipper::setParameters(float, float, float, float) {}

void LiteSplitClipper::process(float* left, float* right, int numSamples, float* deltaLeft, float* deltaRight)
{
    if (deltaLeft != nullptr && deltaRight != nullptr)
    {
        juce::FloatVectorOperations::copy(deltaLeft, left, numSamples);
        juce::FloatVectorOperations::copy(deltaRight, right, numSamples);
    }
}
