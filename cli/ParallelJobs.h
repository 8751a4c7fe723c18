#pragma once

#include <functional>

/** Runs a number of independent tasks on a few threads of their own, while the calling thread
    waits and may look after them (a progress bar). Each task runs exactly once, on one thread;
    tasks are taken in order of their index as threads come free. */
class ParallelJobs
{
public:
    /** Runs task(0) ... task(count - 1) on min(threads, count) threads (at least one) and returns
        when all have returned. Meanwhile the calling thread calls whileWaiting (when set) about
        every `tickMilliseconds`. Tasks must not throw. */
    static void run(int count, int threads, const std::function<void(int)>& task,
                    const std::function<void()>& whileWaiting = {});

    static constexpr int tickMilliseconds = 100;
};
