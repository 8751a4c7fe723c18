// The clipper and limiter chained alone as the block driver runs them.
#include "HardMaterialCases.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

using namespace loudtest;

class LoudOnHardMaterial : public HardMaterialTest
{
};

// Each setting gets a fresh chain, so no gain or filter state carries over from the last one.
// Ceiling and focus are set before prepare because prepare hands the chain's fields to both
// stages.
TEST_P(LoudOnHardMaterial, TruePeakStaysUnderTheCeilingThroughTheStagesAlone)
{
    const auto c = GetParam();
    const Stereo in = input();
    for (const Setting s : settings)
    {
        LoudChain chain;
        chain.ceiling = s.ceiling;
        chain.focus = 50.0f;
        chain.prepare(c.fs, 480);
        expectUnderTheCeiling(chain.run(in.scaled(dbToGain(s.loudness)), 480), s);
    }
}

INSTANTIATE_TEST_SUITE_P(Materials, LoudOnHardMaterial, ::testing::ValuesIn(chainCases()), chainCaseName);

TEST(LoudStability, TheStagesAloneAllocateNothingWhileProcessing)
{
    LoudChain chain;
    chain.prepare(96000.0, 256);
    Stereo x = pinkFullScale(4096, 9).scaled(3.0);
    // A peak of 3 is about 9.5 dB over full scale. Chain, preparation and signal come before the
    // counter, leaving only the 16 process calls (4096 / 256) to be counted.
    const AllocationCounter counter;
    for (int start = 0; start < x.size(); start += 256)
        chain.process(x.left.data() + start, x.right.data() + start, 256);
    EXPECT_EQ(counter.allocations(), 0);
}
