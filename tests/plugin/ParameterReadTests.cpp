// A host write that lands while a block is being processed must not split the block: every
// stage works with the values read at the block's start.
//
// The write is made exactly between the processor's first and any later reading of a raw
// parameter value, without touching the audio path: the memory page holding the value is
// made inaccessible for the duration of one block, so that every access to it faults. The
// fault handler notes an access to the value, opens the page and steps the one instruction
// (trap flag); the trap handler then makes the write after the first reading and closes the
// page again. Linux on x86-64 only.
#include "plugin/ParameterLayout.h"
#include "tests/plugin/ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__linux__) && defined(__x86_64__)
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>
#define MIREL_CAN_WATCH_READS 1
#else
#define MIREL_CAN_WATCH_READS 0
#endif

using proctest::setParam;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

/** A loud mix with bass, a low-mid build-up, harshness and air, so that every stage,
    the clarity nets too, has work to do. */
float programme(int ch, int i)
{
    const double t = i / rate;
    const double twoPi = 6.283185307179586;
    const double bass = 0.4 * std::sin(twoPi * 55.0 * t) * (0.6 + 0.4 * std::sin(twoPi * 2.0 * t));
    const double lowMid = 0.4 * std::sin(twoPi * (ch == 0 ? 300.0 : 320.0) * t);
    const double harsh = 0.3 * std::sin(twoPi * 3500.0 * t) * (0.5 + 0.5 * std::sin(twoPi * 3.0 * t));
    const double air = 0.2 * std::sin(twoPi * 7000.0 * t + ch);
    return (float)(bass + lowMid + harsh + air);
}

#if MIREL_CAN_WATCH_READS
/** What the signal handlers of the watch work with. */
struct WatchState
{
    std::atomic<float>* word = nullptr;
    void* page = nullptr;
    size_t pageSize = 0;
    long thread = 0;
    bool replace = false;
    float replacement = 0.0f;
    volatile int accesses = 0;
    volatile bool writePending = false;
};
WatchState state;

/** Watches one 32-bit word through the page protection; one instance at a time. */
class WordWatch
{
public:
    /** From start() to stop() counts accesses to the word and, when `replace` is set, stores
        `replacement` into it right after its first access. */
    WordWatch(std::atomic<float>* word, bool replace, float replacement)
    {
        state.word = word;
        state.replace = replace;
        state.replacement = replacement;
        state.accesses = 0;
        state.writePending = false;
        const auto pageSize = (uintptr_t)sysconf(_SC_PAGESIZE);
        state.page = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(word) & ~(pageSize - 1));
        state.pageSize = (size_t)pageSize;
        state.thread = (long)syscall(SYS_gettid);

        struct sigaction segv
        {
        };
        segv.sa_sigaction = onFault;
        segv.sa_flags = SA_SIGINFO;
        sigemptyset(&segv.sa_mask);
        sigaction(SIGSEGV, &segv, &previousSegv);
        struct sigaction trap
        {
        };
        trap.sa_sigaction = onStep;
        trap.sa_flags = SA_SIGINFO;
        sigemptyset(&trap.sa_mask);
        sigaction(SIGTRAP, &trap, &previousTrap);
    }

    ~WordWatch()
    {
        stop();
        sigaction(SIGSEGV, &previousSegv, nullptr);
        sigaction(SIGTRAP, &previousTrap, nullptr);
    }

    void start() { mprotect(state.page, state.pageSize, PROT_NONE); }
    void stop() { mprotect(state.page, state.pageSize, PROT_READ | PROT_WRITE); }
    int accesses() const { return state.accesses; }

private:
    static void onFault(int, siginfo_t* info, void* context)
    {
        if (info->si_addr == static_cast<void*>(state.word) && (long)syscall(SYS_gettid) == state.thread)
        {
            state.accesses = state.accesses + 1;
            if (state.accesses == 1 && state.replace)
                state.writePending = true;
        }
        mprotect(state.page, state.pageSize, PROT_READ | PROT_WRITE);
        static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_EFL] |= 0x100; // trap after one step
    }

    static void onStep(int, siginfo_t*, void* context)
    {
        static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_EFL] &= ~0x100;
        if (state.writePending && (long)syscall(SYS_gettid) == state.thread)
        {
            state.writePending = false;
            state.word->store(state.replacement);
        }
        mprotect(state.page, state.pageSize, PROT_NONE);
    }

    struct sigaction previousSegv
    {
    };
    struct sigaction previousTrap
    {
    };
};
#endif

struct Run
{
    juce::AudioBuffer<float> output;
    int readsInTheWatchedBlock = 0;
};

/** Plays warm-up blocks with the parameter at `from`, then one block during which the host
    changes it to `to` (right after the processor's first reading of it when `watched`, else
    just before the next block), then a few blocks at `to`. */
Run play(const char* id, float from, float to, bool watched)
{
    constexpr int warmUpBlocks = 150, blocksAfter = 4;
    MirelAudioProcessor p;
    setParam(p, "loudness", 12.0f);
    setParam(p, id, from);
    p.prepareToPlay(rate, blockSize);

    Run run;
    run.output.setSize(2, (1 + blocksAfter) * blockSize);
    juce::AudioBuffer<float> block(2, blockSize);
    juce::MidiBuffer midi;
    int frame = 0;
    const auto next = [&]
    {
        proctest::fill(block, frame, programme);
        frame += blockSize;
    };

    for (int b = 0; b < warmUpBlocks; ++b)
    {
        next();
        p.processBlock(block, midi);
    }

    next();
#if MIREL_CAN_WATCH_READS
    if (watched)
    {
        WordWatch watch(p.parameters.getRawParameterValue(id), true, to);
        watch.start();
        p.processBlock(block, midi);
        watch.stop();
        run.readsInTheWatchedBlock = watch.accesses();
    }
    else
#endif
        p.processBlock(block, midi);
    for (int ch = 0; ch < 2; ++ch)
        run.output.copyFrom(ch, 0, block, ch, 0, blockSize);

    // The host's write as the framework makes it (the raw value already holds it when watched).
    setParam(p, id, to);
    for (int b = 1; b <= blocksAfter; ++b)
    {
        next();
        p.processBlock(block, midi);
        for (int ch = 0; ch < 2; ++ch)
            run.output.copyFrom(ch, b * blockSize, block, ch, 0, blockSize);
    }
    return run;
}

int differingSamples(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    int count = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            count += std::memcmp(a.getReadPointer(ch) + i, b.getReadPointer(ch) + i, sizeof(float)) != 0;
    return count;
}
} // namespace

TEST(ParameterReads, AHostWriteDuringABlockTakesEffectFromTheNextBlockOnly)
{
#if !MIREL_CAN_WATCH_READS
    GTEST_SKIP() << "watching memory accesses needs Linux on x86-64";
#else
    struct Change
    {
        const char* id;
        float from, to;
    };
    // Every parameter between two values far apart; clarity from 50 %, where the nets' strength
    // is at its top and starts to fall at once.
    const Change changes[] = {
        {"loudness", 12.0f, 3.0f},     {"postClipGain", 0.0f, 6.0f}, {"softCore", 0.0f, 80.0f},
        {"ceiling", -0.3f, -2.0f},     {"smile", 0.0f, 100.0f},      {"space", 30.0f, 100.0f},
        {"compression", 0.0f, 100.0f}, {"punch", 0.0f, 100.0f},      {"ceilingMode", 0.0f, 1.0f},
        {"outputMode", 0.0f, 1.0f},    {"focus", 0.0f, 100.0f},      {"clarity", 50.0f, 0.0f},
    };
    for (const auto& c : changes)
    {
        SCOPED_TRACE(c.id);
        const auto written = play(c.id, c.from, c.to, true);
        const auto between = play(c.id, c.from, c.to, false);
        // The block during which the host wrote sounds as if the write came after it, and so
        // does the one after it; a block whose stages read the value at different times
        // sounds like neither.
        EXPECT_EQ(differingSamples(written.output, between.output), 0)
            << "the value was read " << written.readsInTheWatchedBlock << " times in one block";

        // The write does change the sound (or the comparison above would prove nothing) where
        // the parameter has an effect at all: the legacy core lift has none.
        if (juce::String(c.id) != "softCore")
        {
            const auto unchanged = play(c.id, c.from, c.from, false);
            EXPECT_GT(differingSamples(between.output, unchanged.output), 0);
        }
    }
#endif
}
