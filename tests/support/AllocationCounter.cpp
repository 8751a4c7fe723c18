// Replaces the global allocation and deallocation functions of the test executable
// that links this file, so that a test can check what processing allocates.
#include "support/AllocationCounter.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace
{
std::atomic<int64_t> live{0};

// Plain thread-local values: the allocator reaches them at any moment, including
// while a thread starts or ends.
thread_local int counters = 0;
thread_local long threadAllocations = 0;
thread_local long threadReleases = 0;

void* allocate(std::size_t size, std::size_t alignment = 0)
{
    size = size == 0 ? 1 : size;
    void* p = alignment > alignof(std::max_align_t)
                  ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                  : std::malloc(size);
    if (p == nullptr)
        throw std::bad_alloc();
    live.fetch_add(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    if (counters > 0)
        ++threadAllocations;
    return p;
}

void release(void* p) noexcept
{
    if (p == nullptr)
        return;
    live.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    if (counters > 0)
        ++threadReleases;
    std::free(p);
}
} // namespace

AllocationCounter::AllocationCounter() noexcept
    : allocationsBefore(threadAllocations), releasesBefore(threadReleases)
{
    ++counters;
}

AllocationCounter::~AllocationCounter()
{
    --counters;
}

long AllocationCounter::allocations() const noexcept
{
    return threadAllocations - allocationsBefore;
}

long AllocationCounter::releases() const noexcept
{
    return threadReleases - releasesBefore;
}

int64_t AllocationCounter::liveBytes() noexcept
{
    return live.load();
}

void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
void* operator new(std::size_t size, std::align_val_t a)
{
    return allocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a)
{
    return allocate(size, static_cast<std::size_t>(a));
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
void operator delete(void* p, std::align_val_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    release(p);
}
