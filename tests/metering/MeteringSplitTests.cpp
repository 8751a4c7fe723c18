// The meters' readings must not depend on how the audio reaches them: in pieces of any
// size, one meter at a time or several side by side (through host blocks of any size:
// ProcessorMeteringTests.cpp).
#include "metering/LUFSMeter.h"
#include "metering/TriBandAnalyzer.h"
#include "MeteringProgramme.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using meteringtest::Programme;
using testsignals::Signal;

namespace
{
/** Piece lengths from 1 to maxLength, seeded. */
std::vector<int> randomPieces(int total, int maxLength, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> length(1, maxLength);
    std::vector<int> pieces;
    for (int done = 0; done < total;)
    {
        // The last draw is cut to what remains, so the pieces add up to exactly total and no feed
        // reads past the signal: with total 10 and draws of 4, 5 and 3 the pieces are 4, 5 and 1.
        pieces.push_back(std::min(length(rng), total - done));
        done += pieces.back();
    }
    return pieces;
}

// Compares with EXPECT_EQ, not a tolerance: a different split must not change even the last bit of
// a reading.
void expectSameReadings(const LUFSMeter& a, const LUFSMeter& b)
{
    EXPECT_EQ(a.momentaryLufs, b.momentaryLufs);
    EXPECT_EQ(a.shortTermLufs, b.shortTermLufs);
    EXPECT_EQ(a.integratedLufs, b.integratedLufs);
}
} // namespace

TEST(MeteringSplit, LoudnessDoesNotDependOnThePieceSizes)
{
    for (double fs : {44100.0, 48000.0})
    {
        SCOPED_TRACE(fs);
        const Programme x(fs, 6.0);
        LUFSMeter whole, pieces, monoWhole, monoPieces;
        for (auto* m : {&whole, &pieces, &monoWhole, &monoPieces})
            m->prepare(fs);

        whole.processStereo(x.left.data(), x.right.data(), x.size());
        monoWhole.processMono(x.left.data(), x.size());
        int start = 0;
        // With at most 700 frames a piece, a 100 ms block (4410 or 4800 frames) is spread over at
        // least seven calls, so state has to carry over from call to call.
        for (int n : randomPieces(x.size(), 700, 17))
        {
            pieces.processStereo(x.left.data() + start, x.right.data() + start, n);
            monoPieces.processMono(x.left.data() + start, n);
            start += n;
        }

        expectSameReadings(whole, pieces);
        expectSameReadings(monoWhole, monoPieces);
        // Two meters that measured nothing would also agree, so this makes sure there was a real
        // reading to compare.
        EXPECT_GT(whole.integratedLufs, -40.0f);
    }
}

TEST(MeteringSplit, AJointFeedMeasuresWhatSeparateFeedsMeasure)
{
    // Four meters side by side, two of them restarted part-way so that their 100 ms blocks
    // end at other frames than the others'; the fourth is a mono feed.
    const double fs = 48000.0;
    const Programme x(fs, 6.0);
    const Signal y = testsignals::pinkNoise(x.size(), 0.05, 9);
    Signal mono((size_t)x.size());
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = 0.5f * (x.left[i] + y[i]);

    LUFSMeter joint[4], separate[4];
    for (auto* set : {joint, separate})
        for (int m = 0; m < 4; ++m)
            set[m].prepare(fs);

    const float* sources[4][2] = {{x.left.data(), x.right.data()},
                                  {y.data(), x.left.data()},
                                  {x.right.data(), y.data()},
                                  {mono.data(), nullptr}};
    int start = 0;
    for (int n : randomPieces(x.size(), 600, 23))
    {
        // True for just one piece, the one holding frame 1234. Pieces have at most 600 frames, so
        // the reset falls at a start between 635 and 1234, never at 0 and always inside the first
        // 4800-frame block. Both sets are reset at the same frame, which keeps each pair
        // comparable.
        if (start <= 1234 && 1234 < start + n)
            for (auto* set : {joint, separate})
                set[2].reset(), set[3].reset();

        LUFSMeter::Feed feeds[4];
        for (int m = 0; m < 4; ++m)
        {
            const float* l = sources[m][0] + start;
            // A null right channel marks the mono feed and must stay null; adding the offset to it
            // would lose that mark.
            const float* r = sources[m][1] == nullptr ? nullptr : sources[m][1] + start;
            feeds[m] = {&joint[m], l, r};
            if (r == nullptr)
                separate[m].processMono(l, n);
            else
                separate[m].processStereo(l, r, n);
        }
        LUFSMeter::processJointly(feeds, 4, n);
        start += n;

        // Checking after each piece, and stopping at the first mismatch, shows the frame by which
        // a pair drifted apart; the comparison after the loop adds the other readings.
        for (int m = 0; m < 4; ++m)
            ASSERT_EQ(joint[m].shortTermLufs, separate[m].shortTermLufs) << "meter " << m << " at " << start;
    }
    for (int m = 0; m < 4; ++m)
        expectSameReadings(joint[m], separate[m]);
}

TEST(MeteringSplit, BandReadingsDoNotDependOnTheBlockSizes)
{
    // At 96 kHz the band-limiting cascade runs first.
    for (double fs : {48000.0, 96000.0})
    {
        SCOPED_TRACE(fs);
        const Programme x(fs, 6.0);
        TriBandAnalyzer whole, pieces;
        whole.prepare(fs);
        pieces.prepare(fs);

        int start = 0;
        for (int n : randomPieces(x.size(), 1500, 31))
        {
            pieces.process(x.left.data() + start, x.right.data() + start, n);
            start += n;
        }
        // The blocks start again from frame 0 and the last may be short: at 48 kHz, 288000 frames
        // make 562 blocks of 512 and one of 256.
        for (start = 0; start < x.size(); start += 512)
            whole.process(x.left.data() + start, x.right.data() + start, std::min(512, x.size() - start));

        for (int b = 0; b < 3; ++b)
        {
            SCOPED_TRACE(b);
            EXPECT_EQ(whole.getBand(b).levelDb, pieces.getBand(b).levelDb);
            EXPECT_EQ(whole.getBand(b).peakDb, pieces.getBand(b).peakDb);
            EXPECT_EQ(whole.getBand(b).crestDb, pieces.getBand(b).crestDb);
            EXPECT_EQ(whole.getBand(b).level3sDb, pieces.getBand(b).level3sDb);
        }
        // Keeps the equalities above from passing on bands that never registered any signal.
        EXPECT_GT(whole.getBand(1).level3sDb, -40.0f);
    }
}
