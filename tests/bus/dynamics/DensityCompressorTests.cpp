#include "DynamicsTestSupport.h"

#include "dsp/bus/DensityCompressor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace dyntest;

namespace
{
constexpr double rate = 44100.0;
constexpr int second = 44100;
constexpr float nanValue = std::numeric_limits<float>::quiet_NaN();

struct DensityRun
{
    Stereo out;
    std::vector<float> published; // the lift reading after each block
};

DensityRun runDensity(const Stereo& in, float compression, float punch, int blockSize = 256)
{
    DensityCompressor density;
    density.setAmount(amountOf(compression));
    density.setGlueAmount(amountOf(punch));
    density.prepare(rate, blockSize);
    DensityRun run{in, {}};
    processInBlocks(run.out, {blockSize},
                    [&](float* l, float* r, int n, int)
                    {
                        density.process(l, r, n);
                        run.published.push_back(density.getReadings().liftDb);
                    });
    return run;
}

/** 2.5 s at the reference level (learning), a quiet passage 30 dB down, then a burst 20 dB up. */
struct Programme
{
    static constexpr int learn = 5 * second / 2;
    static constexpr int quiet = 10 * second;
    static constexpr int burstStart = learn + quiet;
    static constexpr int burst = second / 5;

    Stereo in = concat({quadratureTone(1000.0, rate, learn, 0.25),
                        scaled(quadratureTone(1000.0, rate, quiet, 0.25), -30.0),
                        scaled(quadratureTone(1000.0, rate, burst, 0.25), 20.0)});
};

double liftOverMs(const Stereo& in, const Stereo& out, int start, double fromMs, double toMs)
{
    return gainDb(in, out, start + (int)(fromMs * 0.001 * rate), start + (int)(toMs * 0.001 * rate));
}
} // namespace

TEST(DensityCompressor, QuietPassageIsLiftedByTheAmountOnceLearned)
{
    struct Case
    {
        float compression;
        double liftDb;
    };
    const Case cases[] = {{0.0f, 0.0}, {25.0f, 1.5}, {50.0f, 3.0}, {100.0f, 6.0}};
    const Programme programme;
    for (const auto& c : cases)
    {
        const auto run = runDensity(programme.in, c.compression, 50.0f);
        const int end = Programme::burstStart;
        EXPECT_NEAR(gainDb(programme.in, run.out, end - second / 2, end), c.liftDb, 0.03) << c.compression;
        EXPECT_NEAR(run.published[(size_t)(end / 256 - 1)], c.liftDb, 0.03) << c.compression;
        if (c.compression == 0.0f)
        {
            EXPECT_TRUE(identical(programme.in, run.out));
            for (float lift : run.published)
                EXPECT_EQ(lift, 0.0f);
        }
    }
}

TEST(DensityCompressor, PeaksAreNearlyUntouched)
{
    // 32 dB over the 100 % threshold the 4:1 parallel path is 24 dB down: the sum is about +0.5 dB.
    const Programme programme;
    const auto run = runDensity(programme.in, 100.0f, 0.0f);
    const double burstLift = liftOverMs(programme.in, run.out, Programme::burstStart, 150.0, 200.0);
    EXPECT_GT(burstLift, 0.3);
    EXPECT_LT(burstLift, 0.8);
    EXPECT_NEAR(liftOverMs(programme.in, run.out, Programme::burstStart, -500.0, 0.0), 6.0, 0.03);
}

TEST(DensityCompressor, GlueChangesOnlyTheAttack)
{
    const Programme programme;
    const auto fast = runDensity(programme.in, 100.0f, 0.0f);   // 1 ms attack
    const auto slow = runDensity(programme.in, 100.0f, 100.0f); // 20 ms attack
    const int b = Programme::burstStart;

    // Same lift where the attack plays no part: the quiet passage and the settled burst.
    EXPECT_NEAR(liftOverMs(programme.in, fast.out, b, -500.0, 0.0),
                liftOverMs(programme.in, slow.out, b, -500.0, 0.0), 0.01);
    EXPECT_NEAR(liftOverMs(programme.in, fast.out, b, 150.0, 200.0),
                liftOverMs(programme.in, slow.out, b, 150.0, 200.0), 0.02);
    // At the burst's onset the slow attack lets far more of the lift through.
    EXPECT_GT(liftOverMs(programme.in, slow.out, b, 2.0, 5.0),
              liftOverMs(programme.in, fast.out, b, 2.0, 5.0) + 2.0);
}

TEST(DensityCompressor, SilenceStaysSilent)
{
    const auto in = concat({quadratureTone(1000.0, rate, 3 * second, 0.25), silence(10 * second)});
    const auto run = runDensity(in, 100.0f, 50.0f);
    for (int i = 3 * second; i < in.size(); ++i)
        ASSERT_TRUE(run.out.left[(size_t)i] == 0.0f && run.out.right[(size_t)i] == 0.0f) << i;
    // The gain is still formed (and published) in silence: the full lift once learned and released.
    EXPECT_NEAR(run.published.back(), 6.0, 0.03);
}

TEST(DensityCompressor, NothingIsLiftedBeforeLearning)
{
    const auto loud = quadratureTone(1000.0, rate, second, 0.25);
    // The tracker starts as its first 16-sample block completes: everything before is untouched.
    const auto run = runDensity(loud, 100.0f, 50.0f, 15);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(run.out.left[(size_t)i], loud.left[(size_t)i]) << i;
    EXPECT_EQ(run.published.front(), 0.0f);

    // Too quiet to start learning: never lifted.
    const auto faint = quadratureTone(1000.0, rate, 3 * second, 3.0e-4);
    const auto faintRun = runDensity(faint, 100.0f, 50.0f);
    EXPECT_TRUE(identical(faint, faintRun.out));
    EXPECT_EQ(faintRun.published.back(), 0.0f);
}

TEST(DensityCompressor, SameGainOnBothChannels)
{
    Stereo in{testsignals::pinkNoise(4 * second, 0.2, 21), testsignals::pinkNoise(4 * second, 0.02, 22)};
    for (int i = 2 * second; i < 3 * second; ++i)
        in.left[(size_t)i] *= 0.03f, in.right[(size_t)i] *= 0.03f;
    const auto run = runDensity(in, 100.0f, 30.0f);
    EXPECT_GT(*std::max_element(run.published.begin(), run.published.end()), 3.0f);
    EXPECT_TRUE(sameGainOnBothChannels(in, run.out));
}

TEST(DensityCompressor, InvalidAmountsMapIntoRange)
{
    struct Case
    {
        float compression, punch, asCompression, asPunch;
    };
    const Case cases[] = {{nanValue, 50.0f, 50.0f, 50.0f},
                          {150.0f, 50.0f, 100.0f, 50.0f},
                          {-5.0f, 50.0f, 0.0f, 50.0f},
                          {100.0f, nanValue, 100.0f, 50.0f},
                          {100.0f, 300.0f, 100.0f, 100.0f}};
    const Programme programme;
    for (const auto& c : cases)
        EXPECT_TRUE(identical(runDensity(programme.in, c.compression, c.punch).out,
                              runDensity(programme.in, c.asCompression, c.asPunch).out))
            << c.compression << " " << c.punch;
}

namespace
{
/** The programme through DENSITY at 100 % with GLUE moved from one amount to another at
    changeAt, in blocks of blockSize (the block holding the change is cut there). */
Stereo densityWithGlueChange(const Stereo& in, float from, float to, int changeAt, int blockSize)
{
    DensityCompressor density;
    density.setAmount(1.0f);
    density.setGlueAmount(amountOf(from));
    density.prepare(rate, blockSize);
    Stereo out = in;
    for (int start = 0; start < in.size();)
    {
        int n = std::min(blockSize, in.size() - start);
        if (start < changeAt && changeAt < start + n)
            n = changeAt - start;
        density.setGlueAmount(amountOf(start < changeAt ? from : to));
        density.process(out.left.data() + start, out.right.data() + start, n);
        start += n;
    }
    return out;
}
} // namespace

TEST(DensityCompressor, AttackFollowsAChangedGlueAmountAtAnyBlockSize)
{
    // GLUE moves a second before the burst, long after its 80 ms ramp: the burst's onset is
    // taken with the new amount's attack, as by a compressor that always had it.
    struct Case
    {
        float from, to;
    };
    const Programme programme;
    const int b = Programme::burstStart;
    for (const Case c : {Case{0.0f, 100.0f}, Case{100.0f, 0.0f}, Case{30.0f, 80.0f}})
    {
        const auto steady = runDensity(programme.in, 100.0f, c.to);
        const double expected = liftOverMs(programme.in, steady.out, b, 2.0, 5.0);
        const double before =
            liftOverMs(programme.in, runDensity(programme.in, 100.0f, c.from).out, b, 2.0, 5.0);
        ASSERT_GT(std::fabs(expected - before), 0.5) << c.from << " -> " << c.to;
        for (const int blockSize : {1, 7, 64, 511, 4096})
        {
            const Stereo out = densityWithGlueChange(programme.in, c.from, c.to, b - second, blockSize);
            EXPECT_NEAR(liftOverMs(programme.in, out, b, 2.0, 5.0), expected, 0.01)
                << c.from << " -> " << c.to << ", blocks of " << blockSize;
        }
    }
}

TEST(DensityCompressor, AttackMovesWhileTheGlueAmountRamps)
{
    // GLUE from 0 to 100 % 40 ms before the burst: half way along its 80 ms ramp the attack
    // already lies between the 1 ms and the 20 ms one, whatever the block size.
    const Programme programme;
    const int b = Programme::burstStart;
    const double fastLift = liftOverMs(programme.in, runDensity(programme.in, 100.0f, 0.0f).out, b, 2.0, 5.0);
    const double slowLift =
        liftOverMs(programme.in, runDensity(programme.in, 100.0f, 100.0f).out, b, 2.0, 5.0);
    double first = 0.0;
    for (const int blockSize : {1, 7, 64, 511, 4096})
    {
        const Stereo out =
            densityWithGlueChange(programme.in, 0.0f, 100.0f, b - (int)(0.04 * rate), blockSize);
        const double lift = liftOverMs(programme.in, out, b, 2.0, 5.0);
        EXPECT_GT(lift, fastLift + 0.5) << blockSize;
        EXPECT_LT(lift, slowLift - 0.5) << blockSize;
        if (blockSize == 1)
            first = lift;
        EXPECT_NEAR(lift, first, 1.0e-6) << blockSize;
    }
}
