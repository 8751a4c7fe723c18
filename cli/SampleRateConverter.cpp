#include "cli/SampleRateConverter.h"

// Stand-in until the converter is built: every conversion is refused.
juce::String SampleRateConverter::convert(const juce::AudioBuffer<float>&, double, double,
                                          juce::AudioBuffer<float>& output)
{
    output.setSize(0, 0);
    return "sample-rate conversion not built";
}
