// The meters' readings must not depend on how the audio reaches them: in pieces of any
// size, one meter at a time or several side by side, or through host blocks of any size.
#include "metering/LUFSMeter.h"
#include "metering/TriBandAnalyzer.h"
#include "plugin/MirelAudioProcessor.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using testsignals::Signal;

namespace
{
/** Pink noise with a loud start, a fade to silence long enough for the filters to decay
    to nothing, and a quieter restart: the readings pass through every state. */
struct Programme
{
    Signal left, right;

    Programme(double fs, double seconds)
    {
        const int n = (int)(fs * seconds);
        left = testsignals::pinkNoise(n, 0.2, 3);
        right = testsignals::pinkNoise(n, 0.2, 4);
        for (int i = 0; i < n; ++i)
        {
            const double t = i / fs;
            const float g = t < 2.0   ? 1.0f
                            : t < 3.0 ? (float)std::pow(1.0e-4, t - 2.0)
                            : t < 4.5 ? 0.0f
                                      : 0.3f;
            left[(size_t)i] *= g;
            right[(size_t)i] *= g;
        }
    }
    int size() const { return (int)left.size(); }
};

/** Piece lengths from 1 to maxLength, seeded. */
std::vector<int> randomPieces(int total, int maxLength, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> length(1, maxLength);
    std::vector<int> pieces;
    for (int done = 0; done < total;)
    {
        pieces.push_back(std::min(length(rng), total - done));
        done += pieces.back();
    }
    return pieces;
}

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
        for (int n : randomPieces(x.size(), 700, 17))
        {
            pieces.processStereo(x.left.data() + start, x.right.data() + start, n);
            monoPieces.processMono(x.left.data() + start, n);
            start += n;
        }

        expectSameReadings(whole, pieces);
        expectSameReadings(monoWhole, monoPieces);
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
        if (start <= 1234 && 1234 < start + n)
            for (auto* set : {joint, separate})
                set[2].reset(), set[3].reset();

        LUFSMeter::Feed feeds[4];
        for (int m = 0; m < 4; ++m)
        {
            const float* l = sources[m][0] + start;
            const float* r = sources[m][1] == nullptr ? nullptr : sources[m][1] + start;
            feeds[m] = {&joint[m], l, r};
            if (r == nullptr)
                separate[m].processMono(l, n);
            else
                separate[m].processStereo(l, r, n);
        }
        LUFSMeter::processJointly(feeds, 4, n);
        start += n;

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
        EXPECT_GT(whole.getBand(1).level3sDb, -40.0f);
    }
}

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
