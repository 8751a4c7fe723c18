#include "DynamicsTestSupport.h"

#include "dsp/bus/GlueCompressor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace dyntest;

namespace
{
constexpr double rate = 48000.0;
constexpr int second = 48000;
constexpr float infValue = std::numeric_limits<float>::infinity();
constexpr float nanValue = std::numeric_limits<float>::quiet_NaN();

struct GlueRun
{
    Stereo out;
    std::vector<float> published; // the reduction reading after each block
};

/** Runs in through a freshly prepared stage in blocks of 256; punchAt(position) gives each block's punch. */
GlueRun runGlue(const Stereo& in, const std::function<float(int)>& punchAt, double sampleRate = rate)
{
    GlueCompressor glue;
    glue.setAmount(amountOf(punchAt(0)));
    glue.prepare(sampleRate, 256);
    GlueRun run{in, {}};
    processInBlocks(run.out, {256},
                    [&](float* l, float* r, int n, int start)
                    {
                        glue.setAmount(amountOf(punchAt(start)));
                        glue.process(l, r, n);
                        run.published.push_back(glue.getReadings().gainReductionDb);
                    });
    return run;
}

GlueRun runGlue(const Stereo& in, float punch, double sampleRate = rate)
{
    return runGlue(
        in, [punch](int) { return punch; }, sampleRate);
}

/** A programme with level steps, for tests that need the reduction to move. */
Stereo steppedNoise(int seconds, double leftRms, double rightRms)
{
    Stereo s{testsignals::pinkNoise(seconds * second, leftRms, 11),
             testsignals::pinkNoise(seconds * second, rightRms, 12)};
    for (int i = 0; i < s.size(); ++i)
    {
        const bool loud = (i / (second / 2)) % 3 == 2;
        if (loud)
            s.left[(size_t)i] *= 2.5f, s.right[(size_t)i] *= 2.5f;
    }
    return s;
}
} // namespace

TEST(GlueCompressor, SteadyStateReductionAtTheLearnedReference)
{
    // A constant-power tone is its own reference: the level sits T dB over the threshold,
    // and 2:1 scaled by the weight gives 0.5 * w * T.
    struct Case
    {
        float punch;
        double expectedDb;
    };
    const Case cases[] = {{0.0f, 0.0}, {25.0f, 1.25}, {50.0f, 2.5}, {75.0f, 3.25}, {100.0f, 4.0}};
    const auto in = quadratureTone(1000.0, rate, 4 * second, 0.25);
    for (const auto& c : cases)
    {
        const auto run = runGlue(in, c.punch);
        EXPECT_NEAR(gainDb(in, run.out, 3 * second, 4 * second), -c.expectedDb, 0.05) << c.punch;
        EXPECT_NEAR(run.published.back(), -c.expectedDb, 0.05) << c.punch;
        if (c.expectedDb == 0.0)
        {
            EXPECT_TRUE(identical(in, run.out));
            EXPECT_EQ(run.published.back(), 0.0f);
        }
    }
}

TEST(GlueCompressor, SoftKneeAroundTheThreshold)
{
    // Learn at the reference with no action, drop the level, then turn GLUE to 50 % (threshold 5 dB
    // under the reference). 10 dB under the reference is below the knee: untouched. 5 dB under sits
    // at the knee's centre: (0 + 3)^2 / 12 = 0.75 dB over, halved to about 0.375 dB (a little more
    // as the reference drifts down towards the quieter programme).
    struct Case
    {
        double dropDb, minDb, maxDb;
    };
    const Case cases[] = {{-10.0, 0.0, 0.0}, {-5.0, 0.35, 0.5}};
    const int drop = 2 * second;
    const int glueOn = drop + 3 * second / 10;
    for (const auto& c : cases)
    {
        const auto in = concat({quadratureTone(1000.0, rate, drop, 0.25),
                                scaled(quadratureTone(1000.0, rate, 2 * second, 0.25), c.dropDb)});
        const auto run = runGlue(in, [](int pos) { return pos < glueOn ? 0.0f : 50.0f; });
        const double reduction = -gainDb(in, run.out, drop + second, drop + second + second / 5);
        EXPECT_GE(reduction, c.minDb - 1e-9) << c.dropDb;
        EXPECT_LE(reduction, c.maxDb + 1e-9) << c.dropDb;
        if (c.maxDb == 0.0)
        {
            EXPECT_TRUE(identical(in, run.out));
        }
    }
}

TEST(GlueCompressor, NothingHappensBeforeLearningOrUnderTheLearningFloor)
{
    const auto loud = quadratureTone(1000.0, rate, second, 0.5);

    // The tracker starts as its first 16-sample block completes: everything before is untouched.
    const auto run = runGlue(loud, 100.0f);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(run.out.left[(size_t)i], loud.left[(size_t)i]) << i;
    EXPECT_LT(run.published.back(), -1.0f); // but it does act once learned

    // A programme too quiet to start learning (power under 1e-7) is never touched.
    const auto faint = quadratureTone(1000.0, rate, 3 * second, 3.0e-4);
    const auto faintRun = runGlue(faint, 100.0f);
    EXPECT_TRUE(identical(faint, faintRun.out));
    EXPECT_EQ(faintRun.published.back(), 0.0f);

    // Silence in front of the programme neither starts learning nor changes how the programme is treated.
    const auto afterSilence = runGlue(concat({silence(second), loud}), 100.0f);
    Stereo tail{Signal(afterSilence.out.left.begin() + second, afterSilence.out.left.end()),
                Signal(afterSilence.out.right.begin() + second, afterSilence.out.right.end())};
    EXPECT_TRUE(identical(tail, run.out));
}

TEST(GlueCompressor, TurningGlueOffReleasesThroughTheFollowers)
{
    const auto in = quadratureTone(1000.0, rate, 13 * second, 0.25);
    const int off = 4 * second;
    const auto run = runGlue(in, [](int pos) { return pos < off ? 50.0f : 0.0f; });

    auto reductionAt = [&](double seconds)
    {
        const int i = off + (int)(seconds * second);
        return -gainDb(in, run.out, i - 240, i + 240);
    };
    EXPECT_NEAR(reductionAt(-0.1), 2.5, 0.05);
    // The slow follower holds the reduction and lets it go with its 1.5 s release.
    EXPECT_GT(reductionAt(0.1), 2.3);
    EXPECT_NEAR(reductionAt(0.04 + 1.5), 2.5 * std::exp(-1.0), 0.1);
    EXPECT_LT(reductionAt(8.0), 0.015);
}

TEST(GlueCompressor, DetectorHearsMonoAndSideAlikeButNotSubBass)
{
    struct Case
    {
        const char* name;
        Stereo learn, then;
    };
    const int n = 3 * second;
    auto withSubBass = monoTone(1000.0, rate, n, 0.25);
    const auto sub = testsignals::sine(20.0, rate, n, 0.25);
    for (int i = 0; i < n; ++i)
        withSubBass.left[(size_t)i] += sub[(size_t)i], withSubBass.right[(size_t)i] += sub[(size_t)i];

    const Case cases[] = {
        {"mono then side", monoTone(1000.0, rate, n, 0.25), monoTone(1000.0, rate, n, 0.25, true)},
        {"side then mono", monoTone(1000.0, rate, n, 0.25, true), monoTone(1000.0, rate, n, 0.25)},
        // Without the 50 Hz high-pass the added 20 Hz tone would double the power (3 dB more over).
        {"sub-bass added", monoTone(1000.0, rate, n, 0.25), withSubBass},
    };
    for (const auto& c : cases)
    {
        const auto in = concat({c.learn, c.then});
        const auto run = runGlue(in, 50.0f);
        EXPECT_NEAR(gainDb(in, run.out, n - second / 2, n), -2.5, 0.05) << c.name;
        EXPECT_NEAR(gainDb(in, run.out, n + second / 2, n + second), -2.5, 0.15) << c.name;
    }
}

TEST(GlueCompressor, SameGainOnBothChannels)
{
    const auto in = steppedNoise(4, 0.3, 0.05);
    const auto run = runGlue(in, 100.0f);
    EXPECT_LT(*std::min_element(run.published.begin(), run.published.end()), -2.0f);
    EXPECT_TRUE(sameGainOnBothChannels(in, run.out));
}

TEST(GlueCompressor, InvalidPunchValuesMapIntoRange)
{
    struct Case
    {
        float punch, behavesAs;
    };
    const Case cases[] = {{nanValue, 50.0f}, {infValue, 50.0f}, {-infValue, 50.0f},
                          {150.0f, 100.0f},  {1.0e9f, 100.0f},  {-20.0f, 0.0f}};
    const auto in = steppedNoise(3, 0.2, 0.2);
    for (const auto& c : cases)
        EXPECT_TRUE(identical(runGlue(in, c.punch).out, runGlue(in, c.behavesAs).out)) << c.punch;
}

TEST(GlueCompressor, UnusableSampleRatesFallBackTo48k)
{
    const auto in = steppedNoise(3, 0.2, 0.2);
    const auto reference = runGlue(in, 100.0f, 48000.0).out;
    for (double badRate : {0.0, 4000.0, 7999.9, -48000.0, (double)nanValue, (double)infValue})
        EXPECT_TRUE(identical(runGlue(in, 100.0f, badRate).out, reference)) << badRate;
    EXPECT_FALSE(identical(runGlue(in, 100.0f, 8000.0).out, reference));
}
