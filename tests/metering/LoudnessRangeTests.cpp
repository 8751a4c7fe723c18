#include "metering/LoudnessRange.h"
#include "metering/LoudnessRangeMeter.h"
#include "support/AllocationCounter.h"
#include "support/Ebur128Reference.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

using testsignals::concat;
using testsignals::Stereo;

namespace
{
double gainOf(double db)
{
    return std::pow(10.0, db / 20.0);
}

/** A 1 kHz tone on both channels; at amplitude A it reads 20 log10(A) LUFS. */
Stereo tone(double fs, double seconds, double levelDb)
{
    const auto s = testsignals::sine(1000.0, fs, (int)std::lround(seconds * fs), gainOf(levelDb));
    return {s, s};
}

Stereo pink(double fs, double seconds, double rmsDb, uint32_t seed)
{
    const int n = (int)std::lround(seconds * fs);
    return {testsignals::pinkNoise(n, gainOf(rmsDb), seed),
            testsignals::pinkNoise(n, gainOf(rmsDb), seed + 500)};
}

Stereo silence(double fs, double seconds)
{
    const auto n = (size_t)std::lround(seconds * fs);
    return {testsignals::Signal(n, 0.0f), testsignals::Signal(n, 0.0f)};
}

/** Multiplies the programme by a gain gliding in dB from startDb to endDb. */
Stereo glide(Stereo s, double startDb, double endDb)
{
    const int n = s.size();
    for (int i = 0; i < n; ++i)
    {
        const float g = (float)gainOf(startDb + (endDb - startDb) * i / std::max(1, n - 1));
        s.left[(size_t)i] *= g;
        s.right[(size_t)i] *= g;
    }
    return s;
}

/** Sections of pink noise at random levels and lengths, with pauses: a programme whose
    short-term loudness jumps around like a mix with quiet and loud passages. */
Stereo sections(double fs, double seconds, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> level(-42.0, -8.0), length(2.0, 9.0);
    Stereo out;
    uint32_t noiseSeed = seed * 100;
    while (out.size() < (int)(seconds * fs))
    {
        const double db = level(rng);
        if (db < -38.0)
            out.append(silence(fs, 1.5));
        else
            out.append(pink(fs, length(rng), db, noiseSeed++));
    }
    return out;
}

/** A song's shape: quiet intro, verse, chorus, breakdown, louder chorus and a long fade-out,
    pink noise with a bass tone under it. */
Stereo song(double fs)
{
    const auto part = [fs](double seconds, double db, uint32_t seed)
    {
        auto p = pink(fs, seconds, db, seed);
        const auto bass = testsignals::sine(55.0, fs, p.size(), gainOf(db + 2.0));
        for (int i = 0; i < p.size(); ++i)
        {
            p.left[(size_t)i] += bass[(size_t)i];
            p.right[(size_t)i] += bass[(size_t)i];
        }
        return p;
    };
    return concat({part(10.0, -38.0, 1), glide(part(6.0, -30.0, 2), 0.0, 6.0), part(20.0, -24.0, 3),
                   part(20.0, -16.0, 4), part(10.0, -30.0, 5), part(20.0, -13.0, 6),
                   glide(part(15.0, -13.0, 7), 0.0, -35.0)});
}

/** libebur128's loudness range (short-term values every second, exact percentiles). */
double referenceRange(const Stereo& s, double fs)
{
    Ebur128Reference reference(fs, EBUR128_MODE_LRA);
    reference.add(s);
    return reference.loudnessRange();
}

/** Our range of the programme, fed in uneven pieces as a host would. */
std::optional<float> measuredRange(const Stereo& s, double fs, uint32_t pieceSeed = 1)
{
    LoudnessRangeMeter meter;
    meter.prepare(fs);
    std::mt19937 rng(pieceSeed);
    std::uniform_int_distribution<int> piece(1, 3000);
    for (int done = 0; done < s.size();)
    {
        const int n = std::min(s.size() - done, piece(rng));
        meter.process(s.left.data() + done, s.right.data() + done, n);
        done += n;
    }
    return meter.getRangeLu();
}

/** The same meter and range, keeping only the short-term values at whole seconds, where
    libebur128 takes its own. */
std::optional<float> rangeAtWholeSeconds(const Stereo& s, double fs)
{
    LUFSMeter meter;
    meter.prepare(fs);
    LoudnessRange range;
    range.prepare();
    const int block = meter.getBlockLength();
    for (int b = 0; (b + 1) * block <= s.size(); ++b)
    {
        meter.processStereo(s.left.data() + b * block, s.right.data() + b * block, block);
        if (b + 1 >= 30 && (b + 1) % 10 == 0)
            range.add(meter.shortTermLufs);
    }
    return range.getRangeLu();
}

struct ProgrammeCase
{
    std::string name;
    double fs;
    std::function<Stereo(double)> make;
    double expectedLu; // < 0: no known value, compare with the reference only
    double tolerance = 0.1;
};

void PrintTo(const ProgrammeCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<ProgrammeCase> programmeCases()
{
    std::vector<ProgrammeCase> cases;
    for (double fs : {44100.0, 48000.0})
    {
        const std::string rate = std::to_string((int)fs);
        // Tone sequences of known range: 20 s per level.
        cases.push_back({"tones_20_then_30_" + rate, fs,
                         [](double r) {
                             return concat({tone(r, 20, -20), tone(r, 20, -30)});
                         },
                         10.0});
        cases.push_back({"tones_20_then_15_" + rate, fs,
                         [](double r) {
                             return concat({tone(r, 20, -20), tone(r, 20, -15)});
                         },
                         5.0});
        cases.push_back({"tones_40_then_20_" + rate, fs,
                         [](double r) {
                             return concat({tone(r, 20, -40), tone(r, 20, -20)});
                         },
                         20.0});
        // The -50 dB passages lie more than 20 LU under the power average (-26.7) and are gated out.
        cases.push_back({"tones_quiet_ends_gated_" + rate, fs,
                         [](double r)
                         {
                             return concat({tone(r, 20, -50), tone(r, 20, -35), tone(r, 20, -20),
                                            tone(r, 20, -35), tone(r, 20, -50)});
                         },
                         15.0});
        // Silence never passes the absolute gate.
        cases.push_back(
            {"tones_with_silence_" + rate, fs,
             [](double r) {
                 return concat({silence(r, 10), tone(r, 20, -20), silence(r, 15), tone(r, 20, -30)});
             },
             10.0});
    }
    cases.push_back({"sections_a_48000", 48000.0, [](double r) { return sections(r, 90.0, 7); }, -1.0, 0.5});
    cases.push_back({"sections_b_44100", 44100.0, [](double r) { return sections(r, 120.0, 8); }, -1.0, 0.5});
    cases.push_back({"sections_c_96000", 96000.0, [](double r) { return sections(r, 60.0, 9); }, -1.0, 0.5});
    cases.push_back({"song_48000", 48000.0, song, -1.0});
    cases.push_back({"steady_pink_44100", 44100.0, [](double r) { return pink(r, 30.0, -20.0, 3); }, -1.0});
    return cases;
}

class LoudnessRangeProgrammes : public testing::TestWithParam<ProgrammeCase>
{
};
} // namespace

// libebur128 takes a short-term value once a second, the meter ten times a second. Taking its
// values at the same instants, the meter must agree within the histogram's resolution. At ten a
// second it must agree within 0.1 LU wherever the loudness moves no faster than music does; where
// it jumps by 10 to 30 dB from one section to the next (the "sections" programmes), the ten
// times denser sampling of the transitions moves the percentiles by up to 0.4 LU, so there the
// bound is looser.
TEST_P(LoudnessRangeProgrammes, AgreesWithLibebur128)
{
    const auto& c = GetParam();
    const auto programme = c.make(c.fs);
    const auto range = measuredRange(programme, c.fs, (uint32_t)std::hash<std::string>{}(c.name));
    const auto atWholeSeconds = rangeAtWholeSeconds(programme, c.fs);
    const double reference = referenceRange(programme, c.fs);
    ASSERT_TRUE(range.has_value());
    ASSERT_TRUE(atWholeSeconds.has_value());
    EXPECT_NEAR(*atWholeSeconds, reference, 0.02) << "at libebur128's instants";
    EXPECT_NEAR(*range, reference, c.tolerance) << "ten values a second";
    if (c.expectedLu >= 0.0)
    {
        EXPECT_NEAR(*range, c.expectedLu, 0.02);
    }
    if (std::getenv("MIREL_PRINT_DEVIATIONS") != nullptr)
        std::printf("%-28s LRA %.3f  at 1 Hz %.3f  libebur128 %.3f LU\n", c.name.c_str(), *range,
                    *atWholeSeconds, reference);
}

INSTANTIATE_TEST_SUITE_P(Metering, LoudnessRangeProgrammes, testing::ValuesIn(programmeCases()),
                         [](const testing::TestParamInfo<ProgrammeCase>& p) { return p.param.name; });

// Fed libebur128's own short-term values (every second, from the first full window on), the
// gates and percentiles must give libebur128's range to within the histogram's resolution.
// A slow glide spreads the values evenly, so every percentile falls among distinct values.
TEST(LoudnessRange, GatesAndPercentilesEqualLibebur128sOnItsOwnShortTermValues)
{
    const double fs = 48000.0;
    const Stereo programmes[] = {
        sections(fs, 120.0, 21), song(fs), glide(pink(fs, 90.0, -20.0, 22), 0.0, -45.0),
        concat({glide(pink(fs, 40.0, -20.0, 23), -20.0, 0.0), glide(pink(fs, 40.0, -20.0, 24), 0.0, -8.0)})};

    for (const auto& s : programmes)
    {
        Ebur128Reference reference(fs, EBUR128_MODE_S);
        LoudnessRange range;
        range.prepare();
        const int second = (int)fs;
        for (int start = 0; start + second <= s.size(); start += second)
        {
            reference.add(s.left.data() + start, s.right.data() + start, second);
            if (start + second >= 3 * second)
                range.add(reference.shortTerm());
        }

        const auto ours = range.getRangeLu();
        ASSERT_TRUE(ours.has_value());
        EXPECT_NEAR(*ours, referenceRange(s, fs), 0.015);
    }
}

//==============================================================================
// Short-term values given directly: percentiles at the nearest rank and the relative gate
// 20 LU under the power average.
struct ValueCase
{
    const char* name;
    std::vector<double> values;
    double expectedLu;
};

TEST(LoudnessRange, PercentilesAndGatesOfGivenValues)
{
    const auto repeat = [](std::initializer_list<std::pair<double, int>> parts)
    {
        std::vector<double> v;
        for (const auto& [lufs, count] : parts)
            v.insert(v.end(), (size_t)count, lufs);
        return v;
    };
    std::vector<double> ramp;
    for (int k = 0; k <= 100; ++k)
        ramp.push_back(-40.0 + 0.2 * k); // -40 .. -20: ranks 10 and 95 are -38 and -21
    std::vector<double> shuffled = ramp;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));

    const ValueCase cases[] = {
        {"one value", {-23.0}, 0.0},
        {"ramp", ramp, 17.0},
        {"ramp in any order", shuffled, 17.0},
        // Half at -10, half at -35: the power average is -13.0, the gate -33.0, so -35 is out.
        {"below the relative gate", repeat({{-10.0, 50}, {-35.0, 50}}), 0.0},
        // -32 lies just above that gate and counts.
        {"above the relative gate", repeat({{-10.0, 50}, {-32.0, 50}}), 22.0},
        // The gate follows the power average (-7.0, gate -27.0), not the mean in LU (-26.75, which
        // would keep -40.5 and give 39.5).
        {"power average", repeat({{-1.0, 10}, {-25.0, 10}, {-40.5, 20}}), 24.0},
        // Values at or under -70 (a meter's floor) and non-finite ones do not count at all.
        {"absolute gate", repeat({{-70.0, 500}, {-75.0, 500}, {-20.0, 10}, {-30.0, 10}}), 10.0},
        {"not finite", {-20.0, NAN, -30.0, INFINITY, -INFINITY}, 10.0},
        // Above +30 LUFS everything counts at +30.
        {"top of the range", repeat({{25.0, 10}, {40.0, 10}}), 5.0},
    };

    LoudnessRange range;
    range.prepare();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        range.reset();
        for (double v : c.values)
            range.add(v);
        const auto lra = range.getRangeLu();
        ASSERT_TRUE(lra.has_value());
        EXPECT_NEAR(*lra, c.expectedLu, 0.011);
    }
}

TEST(LoudnessRange, NoReadingWithoutGatedValuesOrBeforePrepare)
{
    LoudnessRange unprepared;
    unprepared.add(-20.0);
    EXPECT_FALSE(unprepared.getRangeLu().has_value());

    LoudnessRange range;
    range.prepare();
    EXPECT_FALSE(range.getRangeLu().has_value());
    for (int k = 0; k < 100; ++k)
        range.add(-70.0);
    EXPECT_FALSE(range.getRangeLu().has_value());

    range.add(-20.0);
    range.add(-30.0);
    ASSERT_TRUE(range.getRangeLu().has_value());
    range.reset();
    EXPECT_FALSE(range.getRangeLu().has_value()) << "reset forgets every value";
    range.add(-18.0);
    range.add(-19.0);
    EXPECT_NEAR(range.getRangeLu().value_or(-1.0f), 1.0f, 0.011f) << "no count left from before the reset";
}

TEST(LoudnessRangeMeter, NoReadingForSilenceQuietOrShortInput)
{
    const double fs = 48000.0;
    const struct
    {
        const char* name;
        Stereo programme;
        bool reading;
    } cases[] = {
        {"silence", silence(fs, 30.0), false},
        {"under the absolute gate", tone(fs, 30.0, -75.0), false},
        {"2.9 s: no full short-term window", tone(fs, 2.9, -20.0), false},
        {"3 s: one window", tone(fs, 3.0, -20.0), true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto range = measuredRange(c.programme, fs);
        EXPECT_EQ(range.has_value(), c.reading);
        if (c.reading)
        {
            EXPECT_NEAR(range.value_or(-1.0f), 0.0f, 0.011f);
        }
        const auto whole = LoudnessRangeMeter::measure(c.programme.left.data(), c.programme.right.data(),
                                                       c.programme.size(), fs);
        EXPECT_EQ(whole.has_value(), c.reading) << "measure() at once agrees";
    }
}

TEST(LoudnessRangeMeter, MonoFeedIsMeasuredLikeTheSameSignalOnBothChannels)
{
    const double fs = 44100.0;
    const auto s = concat({tone(fs, 12.0, -18.0), tone(fs, 12.0, -27.0), pink(fs, 6.0, -24.0, 4)});
    const auto stereo = LoudnessRangeMeter::measure(s.left.data(), s.left.data(), s.size(), fs);
    const auto mono = LoudnessRangeMeter::measure(s.left.data(), nullptr, s.size(), fs);
    ASSERT_TRUE(stereo.has_value());
    ASSERT_TRUE(mono.has_value());
    EXPECT_EQ(*mono, *stereo);
    EXPECT_NEAR(*mono, 9.0f, 0.05f);
}

TEST(LoudnessRangeMeter, ResetStartsAFreshProgramme)
{
    const double fs = 48000.0;
    const auto wide = concat({tone(fs, 10.0, -20.0), tone(fs, 10.0, -40.0)});
    const auto narrow = concat({tone(fs, 10.0, -20.0), tone(fs, 10.0, -24.0)});
    LoudnessRangeMeter meter;
    meter.prepare(fs);
    meter.process(wide.left.data(), wide.right.data(), wide.size());
    EXPECT_NEAR(meter.getRangeLu().value_or(-1.0f), 20.0f, 0.05f);
    meter.reset();
    meter.process(narrow.left.data(), narrow.right.data(), narrow.size());
    EXPECT_NEAR(meter.getRangeLu().value_or(-1.0f), 4.0f, 0.05f);
}

TEST(LoudnessRangeMeter, ConstantMemoryAndNoAllocationAfterPrepare)
{
    const double fs = 48000.0;
    const auto chunk = sections(fs, 20.0, 31);
    LoudnessRangeMeter meter;
    meter.prepare(fs);

    // An hour of programme in 512-frame blocks, and readings in between.
    AllocationCounter counter;
    for (int pass = 0; pass < 180; ++pass)
    {
        for (int done = 0; done < chunk.size(); done += 512)
            meter.process(chunk.left.data() + done, chunk.right.data() + done,
                          std::min(512, chunk.size() - done));
        (void)meter.getRangeLu();
        meter.process(chunk.left.data(), nullptr, 100);
    }
    EXPECT_EQ(counter.allocations(), 0);
    EXPECT_TRUE(meter.getRangeLu().has_value());
}
