// The shared stereo delay: every frame comes out exactly the delay later, whatever the
// block sizes, in place or not, and whether its blocks were delayed or only pushed.
#include "dsp/common/StereoDelayLine.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
/** Distinct values per channel and frame, never zero, so a frame from the wrong time or
    channel (or a zero where there should be signal) shows. */
float frameValue(int ch, int t)
{
    return (float)(t + 1) + (ch == 0 ? 0.25f : 0.5f);
}

struct Case
{
    const char* name;
    int delay, maxBlock;
    std::vector<int> blocks; // cycled until 3000 frames are through
};

/** Plays the blocks; pushOnly(b) says which blocks are only pushed. Checks every frame
    that comes out against the input delay frames earlier. Returns the frames checked. */
template <typename PushOnly>
int playAndCheck(StereoDelayLine& line, const Case& c, bool inPlace, PushOnly&& pushOnly)
{
    std::vector<float> in[2], out[2];
    int t = 0, checked = 0;
    for (size_t b = 0; t < 3000; ++b)
    {
        const int n = c.blocks[b % c.blocks.size()];
        for (int ch = 0; ch < 2; ++ch)
        {
            in[ch].resize((size_t)n);
            out[ch].assign((size_t)n, -1.0f);
            for (int i = 0; i < n; ++i)
                in[ch][(size_t)i] = frameValue(ch, t + i);
        }
        if (pushOnly(b))
            line.push(in[0].data(), in[1].data(), n);
        else
        {
            float* l = inPlace ? in[0].data() : out[0].data();
            float* r = inPlace ? in[1].data() : out[1].data();
            line.process(in[0].data(), in[1].data(), l, r, n);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i, ++checked)
                {
                    const int from = t + i - c.delay;
                    const float expected = from < 0 ? 0.0f : frameValue(ch, from);
                    const float got = ch == 0 ? l[i] : r[i];
                    if (got != expected)
                    {
                        ADD_FAILURE() << "frame " << t + i << " channel " << ch << ": " << got
                                      << ", expected " << expected;
                        return checked;
                    }
                }
        }
        t += n;
    }
    return checked;
}

const Case cases[] = {
    {"delay shorter than the blocks", 37, 256, {256}},
    {"delay longer than the blocks", 300, 64, {64}},
    {"delay of exactly a block", 128, 128, {128}},
    {"no delay", 0, 64, {64, 13}},
    {"single frames", 5, 1, {1}},
    {"irregular blocks", 229, 512, {1, 7, 300, 512, 255, 64, 33}},
    {"blocks longer than the longest step", 100, 64, {1000, 3, 65, 64, 200}},
};
} // namespace

TEST(StereoDelayLine, EveryFrameComesOutExactlyTheDelayLater)
{
    for (const auto& c : cases)
        for (const bool inPlace : {false, true})
        {
            SCOPED_TRACE(std::string(c.name) + (inPlace ? ", in place" : ""));
            StereoDelayLine line;
            line.prepare(c.delay, c.maxBlock);
            EXPECT_EQ(line.getDelay(), c.delay);
            EXPECT_GT(playAndCheck(line, c, inPlace, [](size_t) { return false; }), 5000);
        }
}

TEST(StereoDelayLine, PushedFramesComeOutAsIfTheyHadBeenDelayed)
{
    // Host bypass: the history is kept by pushing while the chain runs, and delayed output
    // picks up from it without a gap, however the two alternate.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        StereoDelayLine line;
        line.prepare(c.delay, c.maxBlock);
        EXPECT_GT(playAndCheck(line, c, true, [](size_t b) { return b % 3 != 1; }), 500);
    }
}

TEST(StereoDelayLine, ResetAndPrepareClearTheHistory)
{
    const Case c{"after a reset", 150, 128, {100, 128, 7}};
    StereoDelayLine line;
    line.prepare(c.delay, c.maxBlock);
    playAndCheck(line, c, false, [](size_t) { return false; });
    line.reset();
    EXPECT_GT(playAndCheck(line, c, false, [](size_t) { return false; }), 5000);

    playAndCheck(line, c, false, [](size_t) { return true; }); // history only
    line.prepare(c.delay, c.maxBlock);
    EXPECT_GT(playAndCheck(line, c, false, [](size_t) { return false; }), 5000);
}
