/*
 * Replaces the global operator new and delete so that the plain, array and sized forms share one
 * malloc and free pair. Allocating adds the block's usable size to the live total and, on a thread
 * inside a RealtimeScope, one to the real-time count; releasing subtracts the same size again.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace
{
std::atomic<int64_t> live{0};
std::atomic<int64_t> realtime{0};
thread_local bool onRealtimeThread = false;

void* allocate(std::size_t size)
{
    // malloc(0) may return null, which would look like a failure here.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr)
        throw std::bad_alloc();
    live.fetch_add(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    if (onRealtimeThread)
        realtime.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void release(void* p) noexcept
{
    if (p == nullptr)
        return;
    // The size has to be read while the block still exists, before free.
    live.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}
} // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
void operator delete(void* p) noexcept
{
    release(p);
}
void operator delete[](void* p) noexcept
{
    release(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    release(p);
}

namespace allocations
{
int64_t liveBytes() noexcept
{
    return live.load();
}
int64_t realtimeCount() noexcept
{
    return realtime.load();
}
RealtimeScope::RealtimeScope() noexcept
{
    onRealtimeThread = true;
}
RealtimeScope::~RealtimeScope()
{
    onRealtimeThread = false;
}
} // namespace allocations
