// The whole processor's output over a fixed programme, against a recording of it.
//
// The recording holds, per case, a hash of every output sample's bits and the level and
// peak of each channel in blocks of 1024 frames. A release build of GCC on x86-64 (the
// AVX2 + FMA clones running) must reproduce the hash exactly: a change meant to leave the
// sound alone leaves every bit alone. Other builds (Clang, arm64, the baseline clones, the
// sanitizers) round differently, through contraction into fused multiply-adds, other
// vector widths and libm; for them each block's level and peak must agree within the
// rounding tolerance below, which a wrong filter, gain or ceiling exceeds by far.
//
// MIREL_UPDATE_GOLDEN=1 rewrites the recording from the build under test.
#include "support/TestSignals.h"
#include "tests/plugin/ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr int statsBlock = 1024;
/** What rounding may move a block's level or peak by between builds, in dB. */
constexpr double roundingToleranceDb = 0.01;
const std::string recordingPath = std::string(MIREL_SOURCE_DIR) + "/tests/plugin/golden/ProcessorOutput.txt";

struct GoldenCase
{
    const char* name;
    double rate;
    int blockSize;
    bool samplePeak;
    bool preMaster;
    bool delta;
    bool match;
};

const GoldenCase cases[] = {
    {"tp-client-44k-b64", 44100.0, 64, false, false, false, false},
    {"tp-client-48k-b512", 48000.0, 512, false, false, false, false},
    {"tp-client-96k-b1000", 96000.0, 1000, false, false, false, false},
    {"sp-client-48k-b333", 48000.0, 333, true, false, false, false},
    {"tp-premaster-44k-b256", 44100.0, 256, false, true, false, false},
    {"sp-premaster-96k-b2048", 96000.0, 2048, true, true, false, false},
    {"tp-delta-48k-b128", 48000.0, 128, false, false, true, false},
    {"tp-match-96k-b480", 96000.0, 480, false, false, false, true},
};

/** A mix with what the chain reacts to: a bass line, a kick, pink noise for the body and
    highs, and a click now and then; different on the two channels. */
testsignals::Stereo programme(double rate, int frames)
{
    constexpr double pi = 3.14159265358979323846;
    testsignals::Stereo s{testsignals::pinkNoise(frames, 0.08, 3), testsignals::pinkNoise(frames, 0.08, 4)};
    const int beat = (int)(0.5 * rate);
    for (int i = 0; i < frames; ++i)
    {
        const double t = i / rate;
        const double bass = 0.25 * std::sin(2.0 * pi * (i < frames / 2 ? 55.0 : 73.4) * t);
        const int sinceKick = i % beat;
        const double kickTime = sinceKick / rate;
        const double kick = 0.6 * std::exp(-kickTime * 18.0) *
                            std::sin(2.0 * pi * (50.0 + 90.0 * std::exp(-kickTime * 40.0)) * kickTime);
        const double click = (i % (beat * 3 / 2) == 7) ? 0.9 : 0.0;
        s.left[(size_t)i] += (float)(bass + kick + click);
        s.right[(size_t)i] += (float)(0.9 * bass + kick - 0.5 * click);
    }
    return s;
}

struct Recording
{
    uint64_t hash = 0;
    std::vector<double> stats; // per block: level L, level R, peak L, peak R (dB)
};

uint64_t hashOf(const juce::AudioBuffer<float>& out)
{
    uint64_t h = 1469598103934665603ull; // FNV-1a
    for (int i = 0; i < out.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
        {
            uint32_t bits;
            const float v = out.getSample(ch, i);
            std::memcpy(&bits, &v, sizeof(bits));
            for (int b = 0; b < 4; ++b)
            {
                h ^= (bits >> (8 * b)) & 0xffu;
                h *= 1099511628211ull;
            }
        }
    return h;
}

Recording run(const GoldenCase& c)
{
    MirelAudioProcessor p;
    using proctest::setParam;
    // Every stage acting: LOUD driven into the clipper and limiter, every BUS amount up.
    setParam(p, "loudness", 12.0f);
    setParam(p, "postClipGain", 1.5f);
    setParam(p, "softCore", 40.0f);
    setParam(p, "ceiling", -0.5f);
    setParam(p, "smile", 60.0f);
    setParam(p, "space", 70.0f);
    setParam(p, "compression", 65.0f);
    setParam(p, "punch", 75.0f);
    setParam(p, "focus", 80.0f);
    setParam(p, "clarity", 70.0f);
    setParam(p, "ceilingMode", c.samplePeak ? 1.0f : 0.0f);
    setParam(p, "outputMode", c.preMaster ? 1.0f : 0.0f);
    p.prepareToPlay(c.rate, c.blockSize);
    p.deltaListen.store(c.delta);
    if (c.match)
        p.postMatchSwitch(true);

    const int frames = (int)(1.5 * c.rate);
    const auto in = programme(c.rate, frames);
    const auto out = proctest::render(
        p, frames, c.blockSize, [&](int ch, int i) { return (ch == 0 ? in.left : in.right)[(size_t)i]; });

    Recording r;
    r.hash = hashOf(out);
    for (int start = 0; start + statsBlock <= frames; start += statsBlock)
    {
        for (int ch = 0; ch < 2; ++ch)
            r.stats.push_back(testsignals::rmsDb(out.getReadPointer(ch, start), statsBlock));
        for (int ch = 0; ch < 2; ++ch)
            r.stats.push_back(
                testsignals::toDb(testsignals::peak(out.getReadPointer(ch, start), statsBlock)));
    }
    return r;
}

std::map<std::string, Recording> readRecordings()
{
    std::map<std::string, Recording> all;
    std::ifstream file(recordingPath);
    std::string line;
    while (std::getline(file, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string name, hash;
        size_t count = 0;
        fields >> name >> hash >> count;
        Recording r;
        r.hash = std::stoull(hash, nullptr, 16);
        r.stats.resize(count);
        for (auto& v : r.stats)
            fields >> v;
        all[name] = r;
    }
    return all;
}

void writeRecordings(const std::map<std::string, Recording>& all)
{
    std::ofstream file(recordingPath);
    file << "# The processor's output over the golden programme (tests/plugin/GoldenOutputTests.cpp):\n"
            "# case, hash of the output bits, count, then per 1024-frame block level L, level R,\n"
            "# peak L, peak R in dB.\n";
    for (const auto& [name, r] : all)
    {
        char hash[17];
        std::snprintf(hash, sizeof(hash), "%016llx", (unsigned long long)r.hash);
        file << name << ' ' << hash << ' ' << r.stats.size();
        for (double v : r.stats)
        {
            char value[32];
            std::snprintf(value, sizeof(value), " %.4f", v);
            file << value;
        }
        file << '\n';
    }
}

/** Whether this build is the one the hashes were recorded with. */
bool bitExactBuild()
{
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__) &&      \
    !defined(__SANITIZE_ADDRESS__)
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}
} // namespace

TEST(GoldenOutput, TheProcessorRendersTheRecordedOutput)
{
    const bool update = std::getenv("MIREL_UPDATE_GOLDEN") != nullptr;
    auto recorded = readRecordings();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Recording now = run(c);
        if (update)
        {
            recorded[c.name] = now;
            continue;
        }
        ASSERT_TRUE(recorded.count(c.name)) << "no recording for this case in " << recordingPath;
        const Recording& then = recorded[c.name];
        ASSERT_EQ(now.stats.size(), then.stats.size());
        double worst = 0.0;
        size_t worstAt = 0;
        for (size_t k = 0; k < now.stats.size(); ++k)
        {
            // Silent blocks (DELTA of a passage the LOUD section leaves alone) read the floor.
            const double difference =
                std::fabs(std::max(now.stats[k], -120.0) - std::max(then.stats[k], -120.0));
            if (difference > worst)
            {
                worst = difference;
                worstAt = k;
            }
        }
        EXPECT_LE(worst, roundingToleranceDb)
            << "block " << worstAt / 4 << ", value " << worstAt % 4 << ": " << now.stats[worstAt]
            << " dB, recorded " << then.stats[worstAt];
        if (bitExactBuild())
            EXPECT_EQ(now.hash, then.hash) << "the output differs from the recording in its bits";
        else
            std::printf("%s: largest block difference %.4f dB (rounding allows %.2f)\n", c.name, worst,
                        roundingToleranceDb);
    }
    if (update)
        writeRecordings(recorded);
}
