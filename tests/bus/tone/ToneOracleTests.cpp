// The tone stages against their plain per-sample forms (ToneOracles.h). The stages work in
// chunks, run their filters as lanes of vectors and take series for atan2, log10 and 10^x; the
// oracles go frame by frame with one filter section after the other and the library
// functions. Both are given the same input, the same settings at the same block starts and,
// for the oracle, nothing else: the stage's output must match whatever the block sizes (1, 7,
// 64, 333, 4096 and two random sequences with empty blocks), over noise, sweeps, clicks and
// the demo mix, while the settings change between blocks.
//
// Tolerance: every output sample within 5e-7 of the oracle's (about four units in the last place
// of a float at full scale, -126 dBFS), and the energy of the difference at least 140 dB under the
// energy of what the stage changes. The two differ only by rounding: the order of operations and
// fused multiply-adds in the vector code, direct form I against transposed form II and
// state-variable sections, and the series, which hold to two (atan, log10) and ten (10^x) units
// in the last place of a double, far below the float output's rounding. Most samples come out
// bit for bit the same and the others one float rounding apart (3e-8 at most, 177 dB under the
// change, when this was written).
#include "ToneOracles.h"
#include "ToneTestHelpers.h"

#include "cli/DemoMix.h"
#include "dsp/bus/ClaritySafetyNets.h"
#include "dsp/bus/LiteSweetener.h"
#include "dsp/bus/LiteTranslator.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

using namespace tonetest;

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double maxError = 5.0e-7;
constexpr double maxErrorToChangeDb = -140.0;

//==============================================================================
// Material

enum class Material
{
    noise,     // pink noise, mostly mid with some independent side
    sweep,     // log sine sweeps 20 Hz to 20 kHz, the right channel a little late and quieter
    clicks,    // clicks of either sign over quiet noise, one over full scale
    programme, // the demo mix (kick, bass, chords, hats, a vocal-like line)
    bassline,  // a 55 Hz bass with some of its own second harmonic, a kick and noise
    sibilant,  // pink noise with a 320 Hz tone and bursts of 7 kHz noise
};

const char* nameOf(Material m)
{
    switch (m)
    {
    case Material::noise:
        return "noise";
    case Material::sweep:
        return "sweep";
    case Material::clicks:
        return "clicks";
    case Material::programme:
        return "programme";
    case Material::bassline:
        return "bassline";
    case Material::sibilant:
        return "sibilant";
    }
    return "?";
}

Signal logSweep(double fs, int n, double amplitude, int delay)
{
    Signal s((size_t)n, 0.0f);
    const double from = 20.0, to = std::min(20000.0, 0.45 * fs), seconds = (n - delay) / fs;
    const double k = std::log(to / from);
    for (int i = delay; i < n; ++i)
    {
        const double t = (i - delay) / fs;
        s[(size_t)i] =
            (float)(amplitude * std::sin(2.0 * pi * from * seconds / k * (std::exp(t / seconds * k) - 1.0)));
    }
    return s;
}

/** Seconds [from, from + n / 48 kHz) of the demo mix (made once), whatever fs the test runs at. */
Stereo programme(int n, double from)
{
    static const juce::AudioBuffer<float> mix = DemoMix::generate();
    const int start = (int)(from * DemoMix::sampleRate);
    const int length = std::min(n, mix.getNumSamples() - start);
    return stereo(Signal(mix.getReadPointer(0, start), mix.getReadPointer(0, start) + length),
                  Signal(mix.getReadPointer(1, start), mix.getReadPointer(1, start) + length));
}

Stereo material(Material m, double fs, int n)
{
    switch (m)
    {
    case Material::noise:
    {
        const Signal common = testsignals::pinkNoise(n, 0.2, 101);
        return stereo(sum(common, testsignals::pinkNoise(n, 0.06, 102)),
                      sum(common, testsignals::pinkNoise(n, 0.06, 103)));
    }
    case Material::sweep:
        return stereo(logSweep(fs, n, 0.5, 0), logSweep(fs, n, 0.4, 3));
    case Material::clicks:
    {
        Stereo x = stereo(testsignals::pinkNoise(n, 0.02, 104), testsignals::pinkNoise(n, 0.02, 105));
        const int spacing = (int)(0.037 * fs);
        for (int i = spacing / 2, k = 0; i < n; i += spacing, ++k)
        {
            x.left[(size_t)i] += k % 2 == 0 ? 0.9f : -0.7f;
            x.right[(size_t)i] += k % 3 == 0 ? -0.8f : 0.6f;
        }
        x.left[(size_t)(n / 2)] = 1.6f;
        return x;
    }
    case Material::programme:
        return programme(n, 4.0);
    case Material::bassline:
    {
        Stereo x = stereo(testsignals::pinkNoise(n, 0.03, 106), testsignals::pinkNoise(n, 0.03, 107));
        for (int i = 0; i < n; ++i)
        {
            const double t = i / fs, beat = std::fmod(t, 0.5);
            const double bass =
                0.4 * std::sin(2.0 * pi * 55.0 * t) + 0.03 * std::sin(4.0 * pi * 55.0 * t + 0.5);
            const double kick = 0.5 * std::exp(-beat / 0.15) *
                                std::sin(2.0 * pi * (45.0 * beat + 1.2 * (1.0 - std::exp(-beat / 0.02))));
            x.left[(size_t)i] += (float)(bass + kick);
            x.right[(size_t)i] += (float)(0.9 * bass + kick);
        }
        return x;
    }
    case Material::sibilant:
    {
        const Signal common = testsignals::pinkNoise(n, 0.1, 108);
        const Signal hiss = testsignals::whiteNoise(n, 1.0, 109);
        Stereo x = stereo(sum(common, testsignals::pinkNoise(n, 0.02, 110)), common);
        Section band = bandPass(fs, 7000.0, 2.0);
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double t = i / fs;
            const double h = hiss[(size_t)i];
            const double y =
                (band.b0 * h + band.b1 * x1 + band.b2 * x2 - band.a1 * y1 - band.a2 * y2) / band.a0;
            x2 = x1;
            x1 = h;
            y2 = y1;
            y1 = y;
            const double burst = std::fmod(t, 0.6) < 0.15 ? 0.6 : 0.0; // 150 ms of "s" every 600 ms
            const double lowMid = 0.15 * std::sin(2.0 * pi * 320.0 * t);
            x.left[(size_t)i] += (float)(lowMid + burst * y);
            x.right[(size_t)i] += (float)(lowMid + burst * y);
        }
        return x;
    }
    }
    return {};
}

//==============================================================================
// Blocks

struct Block
{
    int start, length;
};

int largestBlock(const std::vector<Block>& blocks)
{
    int largest = 1;
    for (const auto& b : blocks)
        largest = std::max(largest, b.length);
    return largest;
}

/** A fixed block size, or (size 0) a seeded random sequence: mostly up to 600 samples, some
    empty blocks and some long ones. */
struct Pattern
{
    int size;
    uint32_t seed;
};
const Pattern patterns[] = {{1, 0}, {7, 0}, {64, 0}, {333, 0}, {4096, 0}, {0, 1}, {0, 2}};

std::string describe(const Pattern& p)
{
    return p.size > 0 ? "blocks of " + std::to_string(p.size)
                      : "random blocks, seed " + std::to_string(p.seed);
}

/** The blocks of a run over total samples, each cut where the settings change, as a host's
    automation would cut it. */
std::vector<Block> blocksOf(int total, const Pattern& p, const std::vector<int>& changes)
{
    std::mt19937 random(p.seed);
    std::uniform_int_distribution<int> kind(0, 9), small(1, 600), large(1000, 5000);
    std::vector<Block> blocks;
    for (int start = 0; start < total;)
    {
        int length = p.size;
        if (p.size == 0)
        {
            const int k = kind(random);
            length = k == 0 ? 0 : k == 1 ? large(random) : small(random);
        }
        length = std::min(length, total - start);
        for (const int at : changes)
            if (start < at && at < start + length)
                length = at - start;
        blocks.push_back({start, length});
        start += length;
    }
    return blocks;
}

/** Settings from a sample on. */
template <typename Settings> struct Change
{
    double seconds;
    Settings settings;
};

template <typename Settings> struct Timeline
{
    double fs;
    std::vector<Change<Settings>> changes;

    Settings at(int sample) const
    {
        Settings s = changes.front().settings;
        for (const auto& c : changes)
            if (sampleOf(c) <= sample)
                s = c.settings;
        return s;
    }
    int sampleOf(const Change<Settings>& c) const { return (int)std::lround(c.seconds * fs); }
    std::vector<int> starts() const
    {
        std::vector<int> at;
        for (const auto& c : changes)
            at.push_back(sampleOf(c));
        return at;
    }
};

//==============================================================================
// Comparison

struct Agreement
{
    double worst = 0.0;
    int worstAt = -1;
    double errorEnergy = 0.0, changeEnergy = 0.0, inputEnergy = 0.0;
    bool nonFiniteKept = true;

    double errorToChangeDb() const
    {
        return 10.0 * std::log10(std::max(errorEnergy, 1.0e-300) / changeEnergy);
    }
    double changeToInputDb() const { return 10.0 * std::log10(changeEnergy / inputEnergy); }
};

/** got against want over both channels; non-finite samples of the input must come out as they went in. */
Agreement compare(const Stereo& in, const Stereo& got, const Stereo& want)
{
    Agreement a;
    for (const auto& [x, g, w] :
         {std::tuple{&in.left, &got.left, &want.left}, std::tuple{&in.right, &got.right, &want.right}})
    {
        for (size_t i = 0; i < x->size(); ++i)
        {
            if (!std::isfinite((*x)[i]) || !std::isfinite((*w)[i]))
            {
                a.nonFiniteKept = a.nonFiniteKept && std::memcmp(&(*g)[i], &(*x)[i], sizeof(float)) == 0 &&
                                  std::memcmp(&(*w)[i], &(*x)[i], sizeof(float)) == 0;
                continue;
            }
            const double error = std::fabs((double)(*g)[i] - (*w)[i]);
            if (!(error <= a.worst))
            {
                a.worst = std::isnan(error) ? 1.0e9 : error;
                a.worstAt = (int)i;
            }
            a.errorEnergy += error * error;
            a.changeEnergy += ((double)(*w)[i] - (*x)[i]) * ((double)(*w)[i] - (*x)[i]);
            a.inputEnergy += (double)(*x)[i] * (*x)[i];
        }
    }
    return a;
}

void expectAgreement(const Agreement& a, const std::string& what)
{
    EXPECT_LT(a.worst, maxError) << what << ", worst at sample " << a.worstAt;
    EXPECT_LT(a.errorToChangeDb(), maxErrorToChangeDb) << what;
    EXPECT_TRUE(a.nonFiniteKept) << what;
}

/** A NaN, an infinity and a NaN pair a little apart, half-way through. */
void addNonFinite(Stereo& x)
{
    const size_t middle = x.left.size() / 2;
    x.left[middle] = std::numeric_limits<float>::quiet_NaN();
    x.right[middle + 5] = std::numeric_limits<float>::infinity();
    x.left[middle + 40] = x.right[middle + 40] = std::numeric_limits<float>::quiet_NaN();
}

/** The stage's output and, where it has one, its reading of every block. */
struct StageRun
{
    Stereo out;
    std::vector<float> blockDb;
};

/** The test every stage shares: its material (with non-finite samples where asked), and for
    every block pattern the stage (runStage) and its oracle (runOracle), both found for the
    case's type, over the same blocks and settings, compared sample by sample; then
    atWork(want, got, agreement, what) checks that the stage did what the case is there for. */
template <typename Case, typename AtWork>
void expectEveryBlockSizeGivesThePerSampleStage(const Case& c, bool nonFinite, AtWork atWork)
{
    using Settings = std::decay_t<decltype(c.changes.front().settings)>;
    const juce::ScopedNoDenormals noDenormals;
    SCOPED_TRACE(nameOf(c.material));
    const Timeline<Settings> timeline{c.fs, c.changes};
    Stereo in = material(c.material, c.fs, (int)(c.seconds * c.fs));
    if (nonFinite)
        addNonFinite(in);

    for (const auto& pattern : patterns)
    {
        const auto blocks = blocksOf(in.size(), pattern, timeline.starts());
        const auto want = runOracle(in, timeline, blocks, c);
        const StageRun got = runStage(in, timeline, blocks, c);
        const Agreement a = compare(in, got.out, want.out);
        expectAgreement(a, describe(pattern));
        atWork(want, got, a, describe(pattern));
    }
}

//==============================================================================
// WARMTH, the CLARITY curve and WIDE

struct Tone
{
    float smile, clarity, space;
};

struct SweetenerCase
{
    const char* name;
    Material material;
    double fs, seconds;
    std::vector<Change<Tone>> changes;
    bool mono;
    double minimumWideGain; // the largest WIDE gain the oracle reaches must be at least this
    bool wideRests;         // WIDE must come to rest after it acted
};

struct SweetenerRun
{
    Stereo out;
    double largestWideGain = 0.0;
    bool restedAfterActing = false;
};

SweetenerRun runOracle(const Stereo& in, const Timeline<Tone>& t, const std::vector<Block>& blocks,
                       const SweetenerCase& c)
{
    const bool mono = c.mono;
    const Tone first = t.at(0);
    toneoracle::Sweetener oracle(t.fs, first.smile, first.clarity, first.space);
    SweetenerRun run{in};
    for (const auto& b : blocks)
    {
        const Tone now = t.at(b.start);
        oracle.startBlock(now.smile, now.clarity, now.space);
        for (int i = b.start; i < b.start + b.length; ++i)
        {
            auto& l = run.out.left[(size_t)i];
            auto& r = run.out.right[(size_t)i];
            if (mono)
                r = l;
            oracle.process(l, r);
            if (mono)
                r = in.right[(size_t)i];
            for (const double g : oracle.wideGains())
                run.largestWideGain = std::max(run.largestWideGain, g);
            run.restedAfterActing =
                run.restedAfterActing || (oracle.wideIdles() && run.largestWideGain > 0.0);
        }
    }
    return run;
}

StageRun runStage(const Stereo& in, const Timeline<Tone>& t, const std::vector<Block>& blocks,
                  const SweetenerCase& c)
{
    const Tone first = t.at(0);
    LiteSweetener stage;
    setTone(stage, first.smile, first.clarity, first.space);
    stage.prepare(t.fs, largestBlock(blocks));
    StageRun run{in, {}};
    for (const auto& b : blocks)
    {
        const Tone now = t.at(b.start);
        setTone(stage, now.smile, now.clarity, now.space);
        stage.process(run.out.left.data() + b.start, c.mono ? nullptr : run.out.right.data() + b.start,
                      b.length);
    }
    return run;
}

class SweetenerAgainstOracle : public ::testing::TestWithParam<SweetenerCase>
{
};

TEST_P(SweetenerAgainstOracle, EveryBlockSizeGivesThePerSampleStage)
{
    const auto& c = GetParam();
    expectEveryBlockSizeGivesThePerSampleStage(
        c, false,
        [&](const SweetenerRun& want, const StageRun&, const Agreement& a, const std::string& what)
        {
            // What is compared is the stage at work: the tone curves, and WIDE where it should act.
            EXPECT_GT(a.changeToInputDb(), -40.0) << what;
            EXPECT_GE(want.largestWideGain, c.minimumWideGain) << what;
            EXPECT_EQ(want.restedAfterActing, c.wideRests) << what;
        });
}

// WIDE rests (and clears its state) once its gains are home with the control at 0: in the moving
// case some 5 s after 1.2 s, when the 0.3 s fall of its gains has run down to nothing, and starts
// afresh at 7 s; in the sweep from the start.
INSTANTIATE_TEST_SUITE_P(
    Tone, SweetenerAgainstOracle,
    ::testing::Values(
        SweetenerCase{"ProgrammeAllOn",
                      Material::programme,
                      48000.0,
                      3.0,
                      {{0.0, {100.0f, 100.0f, 100.0f}}},
                      false,
                      0.1,
                      false},
        SweetenerCase{"NoiseControlsMoving",
                      Material::noise,
                      44100.0,
                      8.0,
                      {{0.0, {0.0f, 0.0f, 50.0f}},
                       {0.3, {70.0f, 40.0f, 100.0f}},
                       {1.2, {20.0f, 100.0f, 0.0f}},
                       {7.0, {100.0f, 0.0f, 60.0f}}},
                      false,
                      0.1,
                      true},
        SweetenerCase{
            "SweepAt96k", Material::sweep, 96000.0, 2.0, {{0.0, {100.0f, 50.0f, 0.0f}}}, false, 0.0, false},
        SweetenerCase{"Clicks",
                      Material::clicks,
                      48000.0,
                      2.0,
                      {{0.0, {60.0f, 100.0f, 80.0f}}, {1.0, {100.0f, 30.0f, 100.0f}}},
                      false,
                      0.0,
                      false},
        SweetenerCase{"MonoBuffer",
                      Material::programme,
                      48000.0,
                      2.0,
                      {{0.0, {100.0f, 70.0f, 100.0f}}, {1.0, {30.0f, 100.0f, 100.0f}}},
                      true,
                      0.0,
                      false}),
    [](const auto& p) { return std::string(p.param.name); });

//==============================================================================
// FOCUS

struct TranslatorCase
{
    const char* name;
    Material material;
    double fs, seconds;
    std::vector<Change<float>> changes;
    bool nonFinite;
    double minimumChangeDb; // what the oracle adds, relative to the input, must reach this
    bool idles;             // the stage must idle for some blocks after it acted
};

struct OracleRun
{
    Stereo out;
    bool idledAfterActing = false;
    std::vector<float> blockDb;                       // the deepest cut of every block (safety nets)
    std::array<double, 3> lowestGains{1.0, 1.0, 1.0}; // of each net over the run (safety nets)
};

OracleRun runOracle(const Stereo& in, const Timeline<float>& t, const std::vector<Block>& blocks,
                    const TranslatorCase&)
{
    toneoracle::Translator oracle(t.fs, t.at(0));
    OracleRun run{in, false, {}, {1.0, 1.0, 1.0}};
    bool acted = false;
    for (const auto& b : blocks)
    {
        oracle.startBlock(t.at(b.start));
        acted = acted || !oracle.idles();
        run.idledAfterActing = run.idledAfterActing || (acted && oracle.idles());
        for (int i = b.start; i < b.start + b.length; ++i)
            oracle.process(run.out.left[(size_t)i], run.out.right[(size_t)i]);
    }
    return run;
}

StageRun runStage(const Stereo& in, const Timeline<float>& t, const std::vector<Block>& blocks,
                  const TranslatorCase&)
{
    LiteTranslator stage;
    stage.setAmount(amountOf(t.at(0)));
    stage.prepare(t.fs, largestBlock(blocks));
    StageRun run{in, {}};
    for (const auto& b : blocks)
    {
        stage.setAmount(amountOf(t.at(b.start)));
        stage.process(run.out.left.data() + b.start, run.out.right.data() + b.start, b.length);
    }
    return run;
}

class TranslatorAgainstOracle : public ::testing::TestWithParam<TranslatorCase>
{
};

TEST_P(TranslatorAgainstOracle, EveryBlockSizeGivesThePerSampleStage)
{
    const auto& c = GetParam();
    expectEveryBlockSizeGivesThePerSampleStage(
        c, c.nonFinite,
        [&](const OracleRun& want, const StageRun&, const Agreement& a, const std::string& what)
        {
            EXPECT_GT(a.changeToInputDb(), c.minimumChangeDb) << what;
            EXPECT_EQ(want.idledAfterActing, c.idles) << what;
        });
}

// FOCUS at 0 idles from the first block after its ramp and starts afresh when it comes back.
INSTANTIATE_TEST_SUITE_P(
    Focus, TranslatorAgainstOracle,
    ::testing::Values(
        TranslatorCase{"Programme", Material::programme, 48000.0, 3.0, {{0.0, 100.0f}}, false, -30.0, false},
        TranslatorCase{"BasslineFocusMoving",
                       Material::bassline,
                       44100.0,
                       3.0,
                       {{0.0, 100.0f}, {0.8, 30.0f}, {1.4, 0.0f}, {2.0, 80.0f}},
                       true,
                       -30.0,
                       true},
        TranslatorCase{"SweepAt96k", Material::sweep, 96000.0, 3.0, {{0.0, 100.0f}}, false, -30.0, false},
        TranslatorCase{
            "Clicks", Material::clicks, 48000.0, 2.0, {{0.0, 60.0f}, {1.0, 100.0f}}, true, -60.0, false}),
    [](const auto& p) { return std::string(p.param.name); });

//==============================================================================
// CLARITY's safety nets

struct NetsCase
{
    const char* name;
    Material material;
    double fs, seconds;
    std::vector<Change<float>> changes;
    bool nonFinite;
    std::array<double, 3> deepestCutsDb; // each net's deepest cut in the oracle must reach this (<= 0)
    bool idles;                          // the stage must idle for some blocks after it acted
};

OracleRun runOracle(const Stereo& in, const Timeline<float>& t, const std::vector<Block>& blocks,
                    const NetsCase&)
{
    toneoracle::SafetyNets oracle(t.fs, t.at(0));
    OracleRun run{in, false, {}, {1.0, 1.0, 1.0}};
    bool acted = false;
    for (const auto& b : blocks)
    {
        oracle.startBlock(t.at(b.start));
        acted = acted || !oracle.idles();
        run.idledAfterActing = run.idledAfterActing || (acted && oracle.idles());
        double lowest = 1.0;
        for (int i = b.start; i < b.start + b.length; ++i)
        {
            lowest = std::min(lowest, oracle.process(run.out.left[(size_t)i], run.out.right[(size_t)i]));
            for (size_t k = 0; k < 3; ++k)
                run.lowestGains[k] = std::min(run.lowestGains[k], oracle.gains()[k]);
        }
        run.blockDb.push_back((float)(20.0 * std::log10(lowest)));
    }
    return run;
}

/** The stage's output and its deepest-cut reading of every block. */
StageRun runStage(const Stereo& in, const Timeline<float>& t, const std::vector<Block>& blocks,
                  const NetsCase&)
{
    ClaritySafetyNets stage;
    stage.setClarity(amountOf(t.at(0)));
    stage.prepare(t.fs, largestBlock(blocks));
    StageRun run{in, {}};
    for (const auto& b : blocks)
    {
        stage.setClarity(amountOf(t.at(b.start)));
        stage.process(run.out.left.data() + b.start, run.out.right.data() + b.start, b.length);
        run.blockDb.push_back(stage.getReadings().deepestCutDb);
    }
    return run;
}

class NetsAgainstOracle : public ::testing::TestWithParam<NetsCase>
{
};

TEST_P(NetsAgainstOracle, EveryBlockSizeGivesThePerSampleStage)
{
    const auto& c = GetParam();
    expectEveryBlockSizeGivesThePerSampleStage(
        c, c.nonFinite,
        [&](const OracleRun& want, const StageRun& got, const Agreement&, const std::string& what)
        {
            // Every block reports the deepest cut it made.
            ASSERT_EQ(got.blockDb.size(), want.blockDb.size()) << what;
            double worstDb = 0.0;
            for (size_t k = 0; k < got.blockDb.size(); ++k)
                worstDb = std::max(worstDb, (double)std::fabs(got.blockDb[k] - want.blockDb[k]));
            EXPECT_LT(worstDb, 1.0e-4) << what;
            for (size_t k = 0; k < 3; ++k)
            {
                EXPECT_LE(20.0 * std::log10(want.lowestGains[k]), c.deepestCutsDb[k])
                    << "net " << k + 1 << ", " << what;
            }
            EXPECT_EQ(want.idledAfterActing, c.idles) << what;
        });
}

// The sibilant material and the sweep set off all three nets, the demo mix the low-mid net. At
// CLARITY 0 the cuts release (500 ms, down to 1e-6 dB in about 7 s) and the stage idles from the
// first block after that, and starts afresh at 11 s.
INSTANTIATE_TEST_SUITE_P(
    Clarity, NetsAgainstOracle,
    ::testing::Values(
        NetsCase{
            "Programme", Material::programme, 48000.0, 3.0, {{0.0, 100.0f}}, false, {-2.0, 0.0, 0.0}, false},
        NetsCase{"SibilantStrengthMoving",
                 Material::sibilant,
                 44100.0,
                 3.0,
                 {{0.0, 100.0f}, {1.2, 20.0f}, {1.8, 60.0f}, {2.4, 35.0f}},
                 true,
                 {-2.0, -0.5, -2.0},
                 false},
        NetsCase{"SibilantReleasedToIdleAndBack",
                 Material::sibilant,
                 48000.0,
                 12.0,
                 {{0.0, 20.0f}, {1.5, 0.0f}, {11.0, 100.0f}},
                 false,
                 {-2.0, -0.5, -2.0},
                 true},
        NetsCase{
            "SweepAt96k", Material::sweep, 96000.0, 3.0, {{0.0, 100.0f}}, false, {-2.0, -1.0, -3.0}, false},
        NetsCase{"Clicks", Material::clicks, 48000.0, 2.0, {{0.0, 100.0f}}, true, {0.0, -0.5, -0.5}, false}),
    [](const auto& p) { return std::string(p.param.name); });
} // namespace
