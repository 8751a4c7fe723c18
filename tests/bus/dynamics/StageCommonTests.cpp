// Properties every BUS dynamics stage shares: block-size independence, no allocation while
// processing, finite output, and a reset that forgets everything.
#include "DynamicsTestSupport.h"

#include "dsp/bus/DensityCompressor.h"
#include "dsp/bus/GlueCompressor.h"
#include "dsp/bus/InputConditioner.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>

using namespace dyntest;

namespace
{
// Type-erased handle that lets different processors share one list. Copying a Stage copies only
// the callbacks, which still refer to the same processor and its state.
struct Stage
{
    std::string name;
    std::function<void(double)> prepare;
    std::function<void()> reset;
    std::function<void(float* left, float* right, int n, int start)> process;
};

/** Any stage with the common contract, its amounts already set. */
template <typename StageType> Stage stage(std::string name, std::shared_ptr<StageType> s)
{
    constexpr int largestBlock = 8192;
    return {std::move(name), [s](double fs) { s->prepare(fs, largestBlock); }, [s] { s->reset(); },
            [s](float* l, float* r, int n, int) { s->process(l, r, n); }};
}

Stage conditioner()
{
    return stage("InputConditioner", std::make_shared<InputConditioner>());
}

Stage glue(float punch)
{
    auto s = std::make_shared<GlueCompressor>();
    s->setAmount(amountOf(punch));
    return stage("GlueCompressor " + std::to_string((int)punch), s);
}

Stage density(float compression, float punch)
{
    auto s = std::make_shared<DensityCompressor>();
    s->setAmount(amountOf(compression));
    s->setGlueAmount(amountOf(punch));
    // The name carries the compression amount only, so a failure message does not show the punch
    // setting.
    return stage("DensityCompressor " + std::to_string((int)compression), s);
}

std::vector<Stage> allStages()
{
    // Builds new processors on every call, so no state passes from one test or rate to another.
    return {conditioner(), glue(50.0f), glue(100.0f), density(50.0f, 50.0f), density(100.0f, 0.0f)};
}

/** Music-like programme: pink noise with level changes, a quiet stretch and a loud burst. */
Stereo programme(double rate, double seconds)
{
    const int n = (int)(rate * seconds);
    // Different seeds and levels keep the two channels from being copies of each other.
    Stereo s{testsignals::pinkNoise(n, 0.15, 31), testsignals::pinkNoise(n, 0.12, 32)};
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        float g = 1.0f;
        // The quiet stretch is 40 dB down and the 50 ms burst about 12 dB up. A run must last past
        // 2.45 s to contain both, which is why the callers ask for 3 s.
        if (t > 1.8 && t < 2.2)
            g = 0.01f;
        else if (t > 2.4 && t < 2.45)
            g = 4.0f;
        s.left[(size_t)i] *= g;
        s.right[(size_t)i] *= g;
    }
    return s;
}

Stereo runStage(Stage& stage, double rate, Stereo s, const std::vector<int>& blocks)
{
    // Preparing first makes each run start afresh, which lets the tests reuse one stage for
    // several runs and compare the outputs exactly.
    stage.prepare(rate);
    processInBlocks(s, blocks, stage.process);
    return s;
}
} // namespace

TEST(BusDynamicsStages, BlockSizeDoesNotChangeTheOutput)
{
    // Sizes such as 7 and 333 are not multiples of 16, and the mixed list jumps between tiny and
    // large blocks.
    const std::vector<std::vector<int>> patterns = {{1}, {7}, {16}, {333}, {8192}, {1, 8192, 5, 64, 4097, 2}};
    for (double rate : {44100.0, 96000.0})
    {
        const auto in = programme(rate, 3.0);
        for (auto& stage : allStages())
        {
            const auto whole = runStage(stage, rate, in, {in.size()});
            for (const auto& pattern : patterns)
                EXPECT_TRUE(identical(runStage(stage, rate, in, pattern), whole))
                    << stage.name << " at " << rate << ", first block " << pattern.front();
        }
    }
}

TEST(BusDynamicsStages, ProcessingDoesNotAllocate)
{
    for (double rate : {44100.0, 96000.0})
    {
        auto in = programme(rate, 3.0);
        for (auto& stage : allStages())
        {
            // The block lists and prepare come before the counter because they may allocate. The
            // reset between the passes is counted, so it must not allocate either.
            const std::vector<int> large{512}, small{100};
            stage.prepare(rate);
            const AllocationCounter counter;
            processInBlocks(in, large, stage.process);
            stage.reset();
            processInBlocks(in, small, stage.process);
            EXPECT_EQ(counter.allocations(), 0) << stage.name << " at " << rate;
        }
    }
}

TEST(BusDynamicsStages, FiniteOutputForAnyFiniteInput)
{
    const double rate = 48000.0;
    const int n = 2 * 48000;
    const float maxFloat = std::numeric_limits<float>::max();
    const float tiny = std::numeric_limits<float>::denorm_min();
    struct Case
    {
        const char* name;
        std::function<float(int, int)> sample; // (index, channel)
    };
    // In the square wave, 2400 samples per half cycle make 10 Hz at 48 kHz, with the second
    // channel inverted. The denormal case scales the smallest positive float by whole numbers from
    // -5 to 5.
    const Case cases[] = {
        {"full-scale alternation", [](int i, int) { return (i % 2) ? 64.0f : -64.0f; }},
        {"10 Hz square at full scale",
         [](int i, int ch) { return ((i / 2400) % 2 ? 64.0f : -64.0f) * (ch ? -1.0f : 1.0f); }},
        {"silence then full scale", [](int i, int) { return i < n / 2 ? 0.0f : 64.0f; }},
        {"denormal noise", [tiny](int i, int ch) { return tiny * (float)((i * 7 + ch * 3) % 11 - 5); }},
        {"clicks in silence", [](int i, int) { return i % 9000 == 0 ? 64.0f : 0.0f; }},
        {"largest floats (conditioner only)",
         [maxFloat](int i, int) { return (i % 3) ? maxFloat : -maxFloat; }},
    };
    for (const auto& c : cases)
    {
        Stereo in{Signal((size_t)n), Signal((size_t)n)};
        for (int i = 0; i < n; ++i)
            in.left[(size_t)i] = c.sample(i, 0), in.right[(size_t)i] = c.sample(i, 1);
        // The case name selects the stages: text containing "conditioner" keeps GLUE and DENSITY
        // from receiving these values directly. They still meet the case in the chain below, after
        // the conditioner has limited it to 64.
        const bool chainOnly = std::string(c.name).find("conditioner") != std::string::npos;
        for (auto& stage : allStages())
        {
            if (chainOnly && stage.name != "InputConditioner")
                continue;
            EXPECT_TRUE(allFinite(runStage(stage, rate, in, {512}))) << stage.name << ": " << c.name;
        }

        // The chain as the processor runs it: conditioner, GLUE, DENSITY.
        auto chain = in;
        chain.left[10] = std::numeric_limits<float>::quiet_NaN();
        chain.right[20] = -std::numeric_limits<float>::infinity();
        auto c1 = conditioner(), c2 = glue(100.0f), c3 = density(100.0f, 100.0f);
        for (auto* s : {&c1, &c2, &c3})
            s->prepare(rate);
        // All three stages work in place on the same block, in this order. The conditioner must
        // come first because the other two pass non-finite samples through.
        processInBlocks(chain, {512},
                        [&](float* l, float* r, int k, int start)
                        {
                            c1.process(l, r, k, start);
                            c2.process(l, r, k, start);
                            c3.process(l, r, k, start);
                        });
        EXPECT_TRUE(allFinite(chain)) << "chain: " << c.name;
    }
}

TEST(BusDynamicsStages, NonFinitePairsPassGlueAndDensityUntouched)
{
    const double rate = 48000.0;
    auto in = programme(rate, 3.0);
    const size_t bad[] = {1000, 50000, 120000};
    for (size_t i : bad)
        in.left[i] = std::numeric_limits<float>::quiet_NaN(),
        in.right[i + 5] = std::numeric_limits<float>::infinity();
    for (auto& stage : {glue(100.0f), density(100.0f, 50.0f)})
    {
        // Elements of a braced list are const, while runStage needs a modifiable Stage, hence the
        // copy.
        auto s = stage;
        const auto out = runStage(s, rate, in, {256});
        for (size_t i : bad)
        {
            EXPECT_TRUE(std::isnan(out.left[i])) << stage.name;
            EXPECT_EQ(out.right[i + 5], std::numeric_limits<float>::infinity()) << stage.name;
        }
        // Blanking the known bad positions leaves the rest to be checked: one non-finite value
        // held in a detector or filter would spread to later samples and fail here.
        auto clean = out;
        for (size_t i : bad)
            clean.left[i] = 0.0f, clean.right[i + 5] = 0.0f;
        EXPECT_TRUE(allFinite(clean)) << stage.name;
    }
}

TEST(BusDynamicsStages, ResetForgetsEverything)
{
    for (double rate : {44100.0, 96000.0})
    {
        const auto in = programme(rate, 3.0);
        for (auto& stage : allStages())
        {
            const auto fresh = runStage(stage, rate, in, {512});
            auto again = scaled(in, -6.0);
            processInBlocks(again, {512}, stage.process); // leaves learnt state and history behind
            stage.reset();
            // No prepare happens between the passes, so only reset can clear what the first one
            // left behind.
            again = in;
            processInBlocks(again, {512}, stage.process);
            EXPECT_TRUE(identical(again, fresh)) << stage.name << " at " << rate;
        }
    }
}
