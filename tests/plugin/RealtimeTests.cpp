// Proves that the audio path neither allocates nor frees once prepared: every
// allocation and release the test thread makes while counting is recorded.
#include "support/AllocationCounter.h"
#include "tests/plugin/ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>

// The counter sees what it must: operator new, and where the C library allows, the C
// allocation functions the framework's heap blocks use (each exactly once). Called through
// volatile pointers so that the compiler cannot drop the pairs.
TEST(Realtime, TheCounterSeesEveryKindOfAllocation)
{
    void* (*volatile allocate)(std::size_t) = &::operator new;
    void* (*volatile cAllocate)(std::size_t) = &std::malloc;
    void* (*volatile cReallocate)(void*, std::size_t) = &std::realloc;
    void (*volatile cFree)(void*) = &std::free;

    const AllocationCounter counter;
    ::operator delete(allocate(16));
    const long afterNew = counter.allocations(), releasesAfterNew = counter.releases();

    void* raw = cAllocate(32);
    raw = cReallocate(raw, 4096);
    cFree(raw);
    const long afterC = counter.allocations();

    EXPECT_EQ(afterNew, 1);
    EXPECT_EQ(releasesAfterNew, 1);
    EXPECT_EQ(afterC - afterNew, AllocationCounter::countsMalloc() ? 2 : 0);
}

TEST(Realtime, ProcessBlockNeverAllocatesOncePrepared)
{
    for (double rate : {44100.0, 96000.0})
    {
        MirelAudioProcessor p;
        proctest::setParam(p, "loudness", 10.0f);
        proctest::setParam(p, "smile", 60.0f);
        proctest::setParam(p, "space", 80.0f);
        proctest::setParam(p, "focus", 100.0f);
        p.prepareToPlay(rate, 512);

        // Every block size a host may send, including ones larger than prepared.
        const int sizes[] = {512, 1, 7, 64, 333, 512, 1000, 2048, 5, 511};
        std::vector<juce::AudioBuffer<float>> blocks;
        for (int n : sizes)
        {
            blocks.emplace_back(2, n);
            proctest::fill(
                blocks.back(), 0,
                [](int ch, int i)
                { return 0.9f * std::sin(0.05f * (float)i + (float)ch) * (i % 97 == 0 ? 3.0f : 1.0f); });
        }
        juce::MidiBuffer midi;

        long counted = 0;
        {
            const AllocationCounter counter;
            for (int round = 0; round < 20; ++round)
            {
                if (round == 3)
                    p.postMatchSwitch(true);
                if (round == 5)
                    p.deltaListen.store(true);
                if (round == 7)
                    p.resetStatsRequest.store(true);
                if (round == 9)
                    p.postMatchSwitch(false);
                if (round == 11)
                    proctest::setParam(p, "ceilingMode", 1.0f);
                if (round == 13)
                    proctest::setParam(p, "outputMode", 1.0f);
                for (auto& b : blocks)
                {
                    if (round == 15)
                        p.processBlockBypassed(b, midi); // host bypass
                    else
                        p.processBlock(b, midi);
                }
            }
            p.reset();
            for (auto& b : blocks)
                p.processBlock(b, midi);
            counted = counter.allocations() + counter.releases();
        }
        EXPECT_EQ(counted, 0) << "at " << rate << " Hz";
    }
}
