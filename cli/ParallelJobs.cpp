/*
 * Workers draw indices from a shared atomic counter until it passes count; the last one to finish
 * wakes the calling thread, which then joins them.
 */
#include "cli/ParallelJobs.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

void ParallelJobs::run(int count, int threads, const std::function<void(int)>& task,
                       const std::function<void()>& whileWaiting)
{
    if (count <= 0)
        return;
    std::atomic<int> next{0};
    std::mutex mutex;
    std::condition_variable finished;
    // Workers still running, guarded by the mutex once they start. The clamp needs count to be at
    // least 1, which the early return ensures.
    int running = std::clamp(threads, 1, count);

    auto worker = [&]
    {
        for (int index = next++; index < count; index = next++)
            task(index);
        const std::lock_guard<std::mutex> lock(mutex);
        if (--running == 0)
            finished.notify_all();
    };

    std::vector<std::thread> pool;
    pool.reserve((size_t)running);
    for (int t = 0, n = running; t < n; ++t)
        pool.emplace_back(worker);

    {
        std::unique_lock<std::mutex> lock(mutex);
        while (running > 0)
        {
            finished.wait_for(lock, std::chrono::milliseconds(tickMilliseconds),
                              [&] { return running == 0; });
            if (running > 0 && whileWaiting)
            {
                // Released during the callback so that finishing workers need not wait for it.
                lock.unlock();
                whileWaiting();
                lock.lock();
            }
        }
    }
    for (auto& thread : pool)
        thread.join();
}
