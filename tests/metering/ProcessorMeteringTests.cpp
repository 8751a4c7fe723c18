// The processor's meters, MATCH and DELTA must not depend on the host's block sizes.
#include "MeteringProgramme.h"
#include "plugin/MirelAudioProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    auto* loudness = p.parameters.getParameter("loudness");
    loudness->setValueNotifyingHost(loudness->convertTo0to1(6.0f));
    p.prepareToPlay(48000.0, 512);
    if (match)
        p.postMatchSwitch(true);
    p.deltaListen.store(deltaListen);

    HostRun run{juce::AudioBuffer<float>(2, x.size()), 0, 0, 0, 0, 0};
    juce::MidiBuffer midi;
    size_t which = 0;
    for (int start = 0; start < x.size();)
    {
        const int n = std::min(blockSizes[which++ % blockSizes.size()], x.size() - start);
        juce::AudioBuffer<float> block(2, n);
        block.copyFrom(0, 0, x.left.data() + start, n);
        block.copyFrom(1, 0, x.right.data() + start, n);
        p.processBlock(block, midi);
        for (int ch = 0; ch < 2; ++ch)
            run.output.copyFrom(ch, start, block, ch, 0, n);
        start += n;
    }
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
