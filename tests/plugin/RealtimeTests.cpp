// Proves that the audio path neither allocates nor frees once prepared: every
// global allocation made by the test thread while counting is recorded.
#include "tests/plugin/ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
thread_local bool counting = false;
thread_local int allocations = 0;
} // namespace

void* operator new(std::size_t size)
{
    if (counting)
        ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    return operator new(size);
}

void operator delete(void* p) noexcept
{
    if (counting && p != nullptr)
        ++allocations;
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    operator delete(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    operator delete(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    operator delete(p);
}

namespace
{
struct CountingScope
{
    CountingScope()
    {
        allocations = 0;
        counting = true;
    }
    ~CountingScope() { counting = false; }
};
} // namespace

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

        int counted = 0;
        {
            CountingScope scope;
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
                    p.processBlock(b, midi);
            }
            p.reset();
            for (auto& b : blocks)
                p.processBlock(b, midi);
            counted = allocations;
        }
        EXPECT_EQ(counted, 0) << "at " << rate << " Hz";
    }
}
