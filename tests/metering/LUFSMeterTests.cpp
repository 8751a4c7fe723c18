#include "metering/LUFSMeter.h"
#include "support/Ebur128Reference.h"
#include "support/TestSignals.h"
#include "tests/metering/LUFSMeterTestAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <functional>
#include <random>
#include <string>

using testsignals::concat;
using testsignals::Signal;
using testsignals::Stereo;

namespace
{
double gainOf(double db)
{
    return std::pow(10.0, db / 20.0);
}

Stereo sinePair(double frequency, double fs, double seconds, double amplitude)
{
    const int n = (int)std::lround(seconds * fs);
    // The right channel carries the same tone 3 dB lower and shifted by a quarter period.
    return {testsignals::sine(frequency, fs, n, amplitude),
            testsignals::sine(frequency, fs, n, amplitude * gainOf(-3.0), 1.5707963267948966)};
}

Stereo monoPair(const Signal& s)
{
    return {s, s};
}

Stereo pinkPair(double fs, double seconds, double rmsDb, uint32_t seed)
{
    const int n = (int)std::lround(seconds * fs);
    return {testsignals::pinkNoise(n, gainOf(rmsDb), seed),
            testsignals::pinkNoise(n, gainOf(rmsDb), seed + 1000)};
}

Stereo silence(double fs, double seconds)
{
    const auto n = (size_t)std::lround(seconds * fs);
    return {Signal(n, 0.0f), Signal(n, 0.0f)};
}

/** The independent meter: libebur128 with the exact (block list) integration, its readings
    floored at -70 like the meter's (libebur128 reports -inf at silence). */
class ReferenceMeter
{
public:
    explicit ReferenceMeter(double fs) : reference(fs, EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I) {}

    void add(const float* left, const float* right, int n) { reference.add(left, right, n); }
    double momentary() const { return Ebur128Reference::floored(reference.momentary()); }
    double shortTerm() const { return Ebur128Reference::floored(reference.shortTerm()); }
    double integrated() const { return Ebur128Reference::floored(reference.integrated()); }

private:
    Ebur128Reference reference;
};

struct Deviation
{
    double momentary = 0.0, shortTerm = 0.0, integrated = 0.0;
    std::string worst;
};

/** Feeds the signal to a meter (in uneven pieces) and to the reference, and returns the
    largest differences: momentary at every 100 ms boundary once 400 ms are in, short-term
    once 3 s are in, integrated at the end. */
Deviation compareWithReference(const Stereo& signal, double fs, uint32_t pieceSeed)
{
    LUFSMeter meter;
    meter.prepare(fs);
    ReferenceMeter reference(fs);
    std::mt19937 rng(pieceSeed);
    std::uniform_int_distribution<int> pieceLength(1, 1500);

    const int block = (int)std::lround(0.1 * fs);
    const int blocks = signal.size() / block;
    Deviation d;
    for (int b = 0; b < blocks; ++b)
    {
        const int start = b * block;
        for (int done = 0; done < block;)
        {
            const int n = std::min(block - done, pieceLength(rng));
            meter.processStereo(signal.left.data() + start + done, signal.right.data() + start + done, n);
            done += n;
        }
        reference.add(signal.left.data() + start, signal.right.data() + start, block);

        if (b + 1 >= 4)
        {
            const double e = std::abs(meter.momentaryLufs - reference.momentary());
            if (e > d.momentary)
            {
                d.momentary = e;
                d.worst = "momentary at block " + std::to_string(b + 1) + ": " +
                          std::to_string(meter.momentaryLufs) + " vs " +
                          std::to_string(reference.momentary());
            }
        }
        if (b + 1 >= 30)
            d.shortTerm =
                std::max(d.shortTerm, (double)std::abs(meter.shortTermLufs - reference.shortTerm()));
    }
    d.integrated = std::abs(meter.integratedLufs - reference.integrated());
    return d;
}

struct ReferenceCase
{
    std::string name;
    double fs;
    std::function<Stereo(double)> make;
};

void PrintTo(const ReferenceCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<ReferenceCase> referenceCases()
{
    std::vector<ReferenceCase> cases;
    const struct
    {
        double frequency, peakDb;
    } tones[] = {{40.0, -6.0},   {100.0, -30.0},   {997.0, -20.0},
                 {3000.0, -3.0}, {10000.0, -45.0}, {16000.0, -12.0}};

    for (double fs : {44100.0, 48000.0, 96000.0})
    {
        const std::string rate = std::to_string((int)fs);
        for (const auto& t : tones)
            cases.push_back({"sine_" + std::to_string((int)t.frequency) + "Hz_minus" +
                                 std::to_string((int)-t.peakDb) + "dB_" + rate,
                             fs, [t](double r) { return sinePair(t.frequency, r, 4.0, gainOf(t.peakDb)); }});

        cases.push_back({"pink_noise_" + rate, fs, [](double r) { return pinkPair(r, 8.0, -20.0, 11); }});

        // Silence and a tone under -70 LUFS never reach the integrated value.
        cases.push_back({"absolute_gate_" + rate, fs,
                         [](double r)
                         {
                             return concat(
                                 {pinkPair(r, 3.0, -20.0, 21), silence(r, 2.0),
                                  monoPair(testsignals::sine(1000.0, r, (int)(2 * r), gainOf(-78.0))),
                                  pinkPair(r, 3.0, -26.0, 22)});
                         }});

        // The middle passage lies more than 10 LU under the mean and is gated out;
        // the last lies within 10 LU and counts.
        cases.push_back({"relative_gate_" + rate, fs, [](double r) {
                             return concat({pinkPair(r, 4.0, -14.0, 31), pinkPair(r, 4.0, -34.0, 32),
                                            pinkPair(r, 4.0, -21.0, 33)});
                         }});
    }

    // Passages above +30 LUFS: every block lands in the top bin, still averaged exactly.
    cases.push_back({"above_30_lufs_48000", 48000.0,
                     [](double r)
                     {
                         return concat({monoPair(testsignals::sine(997.0, r, (int)(3 * r), gainOf(33.0))),
                                        monoPair(testsignals::sine(997.0, r, (int)(3 * r), gainOf(41.0))),
                                        pinkPair(r, 2.0, 38.0, 41)});
                     }});

    // A minute and a half of programme: sections of pink noise at varying levels, with pauses.
    cases.push_back({"long_programme_48000", 48000.0,
                     [](double r)
                     {
                         std::mt19937 rng(7);
                         std::uniform_real_distribution<double> level(-42.0, -8.0), length(2.0, 9.0);
                         Stereo out;
                         uint32_t seed = 100;
                         while (out.size() < (int)(90 * r))
                         {
                             const double db = level(rng);
                             if (db < -38.0)
                                 out.append(silence(r, 1.5));
                             else
                                 out.append(pinkPair(r, length(rng), db, seed++));
                         }
                         return out;
                     }});
    return cases;
}
} // namespace

class LUFSMeterReference : public ::testing::TestWithParam<ReferenceCase>
{
};

TEST_P(LUFSMeterReference, AgreesWithIndependentMeterWithin005LU)
{
    const ReferenceCase& c = GetParam();
    const Deviation d = compareWithReference(c.make(c.fs), c.fs, (uint32_t)std::hash<std::string>{}(c.name));
    EXPECT_LE(d.momentary, 0.05) << d.worst;
    EXPECT_LE(d.shortTerm, 0.05);
    EXPECT_LE(d.integrated, 0.05);
    if (std::getenv("MIREL_PRINT_DEVIATIONS") != nullptr)
        std::printf("%-32s momentary %.4f  short-term %.4f  integrated %.4f LU\n", c.name.c_str(),
                    d.momentary, d.shortTerm, d.integrated);
}

INSTANTIATE_TEST_SUITE_P(Metering, LUFSMeterReference, ::testing::ValuesIn(referenceCases()),
                         [](const ::testing::TestParamInfo<ReferenceCase>& p) { return p.param.name; });

TEST(LUFSMeter, SineOf997HzAtMinus20dBFSReadsMinus20)
{
    // The same analogue prototypes at every rate: exactly BS.1770's filters at 48 kHz,
    // a few thousandths of a LU apart elsewhere.
    const struct
    {
        double fs, offset;
    } rates[] = {{44100.0, 0.003}, {48000.0, 0.0}, {96000.0, -0.017}};

    for (const auto& r : rates)
    {
        SCOPED_TRACE(r.fs);
        const Signal tone = testsignals::sine(997.0, r.fs, (int)(5 * r.fs), 0.1);
        LUFSMeter meter;
        meter.prepare(r.fs);
        meter.processStereo(tone.data(), tone.data(), (int)tone.size());
        EXPECT_NEAR(meter.momentaryLufs, -20.0 + r.offset, 0.005);
        EXPECT_NEAR(meter.shortTermLufs, -20.0 + r.offset, 0.005);
        EXPECT_NEAR(meter.integratedLufs, -20.0 + r.offset, 0.005);
    }
}

TEST(LUFSMeter, MonoFeedReadsLikeTheSameSignalOnBothChannels)
{
    const double fs = 48000.0;
    const Signal x = testsignals::pinkNoise((int)(5 * fs), 0.1, 5);
    LUFSMeter stereo, mono;
    stereo.prepare(fs);
    mono.prepare(fs);

    for (int start = 0; start < (int)x.size(); start += 1000)
    {
        const int n = std::min(1000, (int)x.size() - start);
        stereo.processStereo(x.data() + start, x.data() + start, n);
        mono.processMono(x.data() + start, n);
        ASSERT_EQ(mono.momentaryLufs, stereo.momentaryLufs);
        ASSERT_EQ(mono.shortTermLufs, stereo.shortTermLufs);
        ASSERT_EQ(mono.integratedLufs, stereo.integratedLufs);
    }
    EXPECT_GT(mono.integratedLufs, -40.0f);
}

namespace
{
/** 1 kHz at 48 kHz: a whole number of periods per 100 ms block, so every block of a
    steady tone has the same mean square. */
struct SteadyTone
{
    static constexpr double fs = 48000.0;
    double amplitude;
    int position = 0;

    Signal next(int n)
    {
        Signal s = testsignals::sine(1000.0, fs, n, amplitude,
                                     2.0 * 3.14159265358979323846 * 1000.0 * position / fs);
        position += n;
        return s;
    }
    void feed(LUFSMeter& meter, int n)
    {
        const Signal s = next(n);
        meter.processStereo(s.data(), s.data(), n);
    }
};

/** Momentary loudness of a steady 1 kHz tone of the given peak amplitude. */
double steadyToneLoudness(double amplitude)
{
    LUFSMeter meter;
    meter.prepare(SteadyTone::fs);
    SteadyTone tone{amplitude};
    tone.feed(meter, 48000);
    return meter.momentaryLufs;
}
} // namespace

TEST(LUFSMeter, WindowsAverageTheBlocksThereAreAfterAReset)
{
    const double level = steadyToneLoudness(0.1);
    LUFSMeter meter;
    meter.prepare(SteadyTone::fs);
    SteadyTone tone{0.1};

    tone.feed(meter, 4799);
    EXPECT_EQ(meter.momentaryLufs, -70.0f) << "no block completed yet";

    tone.feed(meter, 1 + 7200); // 250 ms: two blocks completed
    EXPECT_NEAR(meter.momentaryLufs, level, 0.01) << "averages the two blocks, not four with zeros";
    EXPECT_NEAR(meter.shortTermLufs, level, 0.01);
    EXPECT_EQ(meter.integratedLufs, -70.0f);

    tone.feed(meter, 7200); // 400 ms: the first gating block
    EXPECT_NEAR(meter.integratedLufs, level, 0.01);

    // Two tone blocks and a silent one: the momentary value averages three blocks.
    LUFSMeter partial;
    partial.prepare(SteadyTone::fs);
    SteadyTone second{0.1};
    second.feed(partial, 9600);
    const Signal quiet(4800, 0.0f);
    partial.processStereo(quiet.data(), quiet.data(), 4800);
    EXPECT_NEAR(partial.momentaryLufs, level + 10.0 * std::log10(2.0 / 3.0), 0.01);

    // Short-term spans 30 blocks: 1 s of tone, then 2.5 s of silence leaves 5 tone blocks in it.
    LUFSMeter longer;
    longer.prepare(SteadyTone::fs);
    SteadyTone third{0.1};
    third.feed(longer, 48000);
    const Signal rest(120000, 0.0f);
    longer.processStereo(rest.data(), rest.data(), (int)rest.size());
    EXPECT_NEAR(longer.shortTermLufs, level + 10.0 * std::log10(5.0 / 30.0), 0.01);
    EXPECT_EQ(longer.momentaryLufs, -70.0f);
}

TEST(LUFSMeter, AbsoluteGateLetsMinus69_99ThroughAndStopsMinus70_01)
{
    const double reference = steadyToneLoudness(0.1);
    const auto amplitudeFor = [&](double lufs) { return 0.1 * gainOf(lufs - reference); };

    LUFSMeter meter;
    meter.prepare(SteadyTone::fs);
    SteadyTone above{amplitudeFor(-69.99)};
    above.feed(meter, 96000);
    const float passed = meter.integratedLufs;
    EXPECT_NEAR(passed, -69.99, 0.002);

    // Continuing at -70.01: those blocks are gated out and the value does not move
    // (had they counted, it would fall to about -70.00).
    SteadyTone below{amplitudeFor(-70.01)};
    below.position = above.position;
    below.feed(meter, 96000);
    EXPECT_NEAR(meter.integratedLufs, passed, 0.002);
    EXPECT_EQ(meter.momentaryLufs, -70.0f);

    LUFSMeter quiet;
    quiet.prepare(SteadyTone::fs);
    SteadyTone only{amplitudeFor(-70.01)};
    only.feed(quiet, 96000);
    EXPECT_EQ(quiet.integratedLufs, -70.0f);
    EXPECT_EQ(quiet.shortTermLufs, -70.0f);
}

namespace
{
/** Pink noise at -10 dB and then at -30 dB, and two prepared meters: the one under
    test, which hears both parts, and a fresh one beside it, which hears only the soft one. */
struct LoudThenSoft
{
    static constexpr double fs = 48000.0;
    const Stereo loud, soft;
    LUFSMeter meter, fresh;

    LoudThenSoft(double seconds, uint32_t seed)
        : loud(pinkPair(fs, seconds, -10.0, seed)), soft(pinkPair(fs, seconds, -30.0, seed + 1))
    {
        meter.prepare(fs);
        fresh.prepare(fs);
    }

    void feedLoud() { meter.processStereo(loud.left.data(), loud.right.data(), loud.size()); }

    void feedSoftToBoth()
    {
        meter.processStereo(soft.left.data(), soft.right.data(), soft.size());
        fresh.processStereo(soft.left.data(), soft.right.data(), soft.size());
    }
};
} // namespace

TEST(LUFSMeter, ResetRestartsTheIntegratedLoudness)
{
    LoudThenSoft run(4.0, 51);
    auto& meter = run.meter;
    run.feedLoud();
    meter.reset();
    EXPECT_EQ(meter.momentaryLufs, -70.0f);
    EXPECT_EQ(meter.shortTermLufs, -70.0f);
    EXPECT_EQ(meter.integratedLufs, -70.0f);

    run.feedSoftToBoth();
    EXPECT_EQ(meter.integratedLufs, run.fresh.integratedLufs);
    EXPECT_EQ(meter.shortTermLufs, run.fresh.shortTermLufs);
    EXPECT_NEAR(meter.integratedLufs, -30.0, 1.5);
}

TEST(LUFSMeter, HistogramFromAWrappedGenerationIsNotCounted)
{
    // Bins written in generation 1 at -16 dB; then 2^32 - 2 resets later the counter is
    // about to come back round to 1. The programme after the wrap spans -30 to -10 dB, so
    // its scan passes over the old bins (and writes into some of them): counted, they
    // would pull the integrated loudness down by about 2 LU.
    constexpr double fs = 48000.0;
    LUFSMeter meter, fresh;
    meter.prepare(fs);
    fresh.prepare(fs);
    const Stereo old = pinkPair(fs, 3.0, -16.0, 61);
    const Stereo after = concat({pinkPair(fs, 3.0, -30.0, 62), pinkPair(fs, 3.0, -10.0, 63)});

    LUFSMeterTestAccess::setGeneration(meter, 1);
    meter.processStereo(old.left.data(), old.right.data(), old.size());
    LUFSMeterTestAccess::setGeneration(meter, -1);
    meter.reset();
    EXPECT_EQ(LUFSMeterTestAccess::generation(meter), 1);

    meter.processStereo(after.left.data(), after.right.data(), after.size());
    fresh.processStereo(after.left.data(), after.right.data(), after.size());
    EXPECT_NEAR(fresh.integratedLufs, -8.4, 0.5);
    EXPECT_EQ(meter.integratedLufs, fresh.integratedLufs);
}

TEST(LUFSMeter, NothingHappensBeforePrepareAndOddRatesStayFinite)
{
    const Signal x = testsignals::sine(1000.0, 48000.0, 48000, 0.5);

    LUFSMeter unprepared;
    unprepared.processStereo(x.data(), x.data(), (int)x.size());
    unprepared.processMono(x.data(), (int)x.size());
    EXPECT_EQ(unprepared.momentaryLufs, -70.0f);
    EXPECT_EQ(unprepared.integratedLufs, -70.0f);

    for (double fs : {0.0, -5.0, 0.5, std::numeric_limits<double>::quiet_NaN(), 8000.0})
    {
        SCOPED_TRACE(fs);
        LUFSMeter meter;
        meter.prepare(fs);
        meter.processStereo(x.data(), x.data(), 2000);
        EXPECT_TRUE(std::isfinite(meter.momentaryLufs) && meter.momentaryLufs >= -70.0f);
        EXPECT_TRUE(std::isfinite(meter.integratedLufs) && meter.integratedLufs >= -70.0f);
    }
}
