#include "metering/OutputStatistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <unordered_map>
#include <vector>

// A writer thread lowers the six deepest fields the way the audio thread does while a
// reader thread takes them with exchanges, as the editor does. Every written value is
// unique, and both threads log what they did, so that afterwards each take can be
// checked against the writes that can have landed between it and the previous take.

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int valueModulus = 100003; // prime: k -> value is one-to-one for k below it

float writtenValue(int k)
{
    return -0.01f * (float)((int)(((long long)k * 7919) % valueModulus) + 1);
}

struct Write
{
    float value;
    int firstRound, lastRound; // the take that collected it is one of these rounds
};

struct Scenario
{
    const char* name;
    std::chrono::microseconds readerPeriod; // between takes (0: as fast as possible)
    std::chrono::microseconds writerPeriod; // between blocks (0: as fast as possible)
    int writes;
};

void PrintTo(const Scenario& s, std::ostream* os)
{
    *os << s.name;
}

class DeepestFieldsConcurrency : public ::testing::TestWithParam<Scenario>
{
};

std::atomic<float>* fieldsOf(PublishedMeters& p, int f)
{
    std::atomic<float>* fields[6] = {&p.clarityNetsDeepestDb, &p.glueDeepestDb,     &p.densityDeepestDb,
                                     &p.clipLowDeepestDb,     &p.clipHighDeepestDb, &p.limiterDeepestDb};
    return fields[f];
}
} // namespace

TEST_P(DeepestFieldsConcurrency, TakesLoseNoReductionAndCountNoneTwice)
{
    const Scenario scenario = GetParam();
    PublishedMeters published;
    OutputStatistics stats{published};

    // Round r of the reader: started = r + 1, six exchanges, finished = r + 1.
    std::atomic<int> roundsStarted{0}, roundsFinished{0};
    std::atomic<bool> writerDone{false};

    constexpr int maxRounds = 1 << 20;
    std::vector<float> taken((size_t)maxRounds * 6, 0.0f);
    std::vector<Write> writes((size_t)scenario.writes);
    int rounds = 0;

    std::thread reader(
        [&]
        {
            const auto takeRound = [&]
            {
                roundsStarted.store(rounds + 1);
                for (int f = 0; f < 6; ++f)
                    taken[(size_t)rounds * 6 + (size_t)f] = fieldsOf(published, f)->exchange(0.0f);
                roundsFinished.store(rounds + 1);
                ++rounds;
            };
            auto next = Clock::now();
            while (!writerDone.load() && rounds < maxRounds - 1)
            {
                takeRound();
                next += scenario.readerPeriod;
                while (Clock::now() < next && !writerDone.load())
                    std::this_thread::yield();
            }
            // Once the writer has stopped, one last take collects what is left.
            while (!writerDone.load())
                std::this_thread::yield();
            takeRound();
        });

    std::thread writer(
        [&]
        {
            auto next = Clock::now();
            for (int k = 0; k < scenario.writes; ++k)
            {
                const float v = writtenValue(k);
                const int before = roundsFinished.load();
                stats.publishGainReadings(v, v, -v, v, v, v);
                const int after = roundsStarted.load();
                // Rounds before `before` had finished their exchanges; round `after` had not begun.
                writes[(size_t)k] = {v, before, after};

                next += scenario.writerPeriod;
                while (Clock::now() < next)
                    std::this_thread::yield();
            }
            writerDone.store(true);
        });

    writer.join();
    reader.join();
    ASSERT_GT(rounds, 2);

    std::unordered_map<float, int> writeOfValue;
    for (int k = 0; k < scenario.writes; ++k)
        writeOfValue[writes[(size_t)k].value] = k;
    ASSERT_EQ((int)writeOfValue.size(), scenario.writes) << "written values must be unique";

    for (int f = 0; f < 6; ++f)
    {
        SCOPED_TRACE(f);
        const auto take = [&](int round) { return taken[(size_t)round * 6 + (size_t)f]; };

        // Nothing fabricated, nothing counted twice: a non-zero take is a value written in
        // its own interval, and no value is taken twice.
        std::vector<bool> seen((size_t)scenario.writes, false);
        for (int r = 0; r < rounds; ++r)
        {
            if (take(r) == 0.0f)
                continue;
            const auto it = writeOfValue.find(take(r));
            ASSERT_NE(it, writeOfValue.end()) << "round " << r << " took a value nobody wrote";
            const Write& w = writes[(size_t)it->second];
            EXPECT_TRUE(w.firstRound <= r && r <= w.lastRound)
                << "round " << r << " took a value of another interval";
            EXPECT_FALSE(seen[(size_t)it->second]) << "value taken twice in round " << r;
            seen[(size_t)it->second] = true;
        }

        // No reduction lost: every write is matched or beaten by a take of its interval.
        for (const Write& w : writes)
        {
            bool covered = false;
            for (int r = w.firstRound; r <= w.lastRound && r < rounds && !covered; ++r)
                covered = take(r) <= w.value;
            ASSERT_TRUE(covered) << "a reduction of " << w.value << " was lost";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Metering, DeepestFieldsConcurrency,
    ::testing::Values(
        // The editor's frame rate against a block every 0.1 ms, for about 0.6 s.
        Scenario{"EditorFrames", std::chrono::microseconds(33333), std::chrono::microseconds(100), 6000},
        // Both sides as fast as they go, so that takes land between a load and its exchange.
        Scenario{"Contention", std::chrono::microseconds(0), std::chrono::microseconds(0), 100000}),
    [](const ::testing::TestParamInfo<Scenario>& p) { return std::string(p.param.name); });
