#include "plugin/MirelAudioProcessor.h"

#include <gtest/gtest.h>

TEST(ProcessorHost, NameAndPrograms)
{
    MirelAudioProcessor processor;
    EXPECT_EQ(processor.getName(), juce::String("Mirel Nolt"));
    EXPECT_EQ(processor.getNumPrograms(), 1);
}
