// The processor's meters, MATCH and DELTA must not depend on the host's block sizes.
#include "MeteringProgramme.h"
#include "tests/plugin/ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <vector>

using meteringtest::Programme;

namespace
{
struct HostRun
{
    juce::AudioBuffer<float> output;
    float outputShortTerm, outputIntegrated, monoShortTerm, inputShortTerm, matchTrim;
};

/** Plays the programme through a processor prepared for 512-frame blocks, in host blocks
    taken in turn from the given sizes (larger ones are split by the processor). */
HostRun playInBlocks(const Programme& x, const std::vector<int>& blockSizes, bool match, bool deltaListen)
{
    MirelAudioProcessor p;
    proctest::setParam(p, "loudness", 6.0f);
    p.prepareToPlay(48000.0, 512);
    if (match)
        p.postMatchSwitch(true);
    p.deltaListen.store(deltaListen);

    HostRun run{proctest::render(p, x.size(), blockSizes,
                                 [&](int ch, int i) { return (ch == 0 ? x.left : x.right)[(size_t)i]; }),
                0,
                0,
                0,
                0,
                0};
    run.outputShortTerm = p.published.outputShortTermLufs.load();
    run.outputIntegrated = p.published.outputIntegratedLufs.load();
    run.monoShortTerm = p.published.monoShortTermLufs.load();
    run.inputShortTerm = p.published.inputShortTermLufs.load();
    run.matchTrim = p.getLoudnessMatch().getTrimDb();
    return run;
}
} // namespace

TEST(MeteringSplit, ProcessorMetersMatchAndDeltaDoNotDependOnTheHostBlockSize)
{
    // The MATCH gain follows the meters, so the matched output shows any difference in
    // them; DELTA listening plays the delayed reference through the DELTA ring.
    const Programme x(48000.0, 1.5);
    const std::vector<int> patterns[] = {{1, 7, 64, 300, 191}, {2000}};

    for (const bool deltaListen : {false, true})
    {
        SCOPED_TRACE(deltaListen ? "DELTA" : "MATCH");
        const HostRun reference = playInBlocks(x, {512}, true, deltaListen);
        EXPECT_NE(reference.matchTrim, 0.0f);
        for (const auto& sizes : patterns)
        {
            SCOPED_TRACE(sizes.front());
            const HostRun run = playInBlocks(x, sizes, true, deltaListen);
            EXPECT_EQ(run.outputShortTerm, reference.outputShortTerm);
            EXPECT_EQ(run.outputIntegrated, reference.outputIntegrated);
            EXPECT_EQ(run.monoShortTerm, reference.monoShortTerm);
            EXPECT_EQ(run.inputShortTerm, reference.inputShortTerm);
            EXPECT_EQ(run.matchTrim, reference.matchTrim);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < x.size(); ++i)
                    ASSERT_EQ(run.output.getSample(ch, i), reference.output.getSample(ch, i))
                        << "channel " << ch << " frame " << i;
        }
    }
}
