// Replaces the global allocation and deallocation functions of the test executable
// that links this file, so that a test can check what processing allocates. With the GNU
// C library and no sanitizer, malloc, calloc and realloc are counted too, which also
// catches the framework's heap blocks and anything else that bypasses operator new.
#include "support/AllocationCounter.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <malloc.h>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(__SANITIZE_MEMORY__)
#define MIREL_COUNT_AT_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define MIREL_COUNT_AT_MALLOC 0
#endif
#endif
#if !defined(MIREL_COUNT_AT_MALLOC) && defined(__GLIBC__)
#define MIREL_COUNT_AT_MALLOC 1
#elif !defined(MIREL_COUNT_AT_MALLOC)
#define MIREL_COUNT_AT_MALLOC 0
#endif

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
    // malloc counts itself where it is replaced; aligned_alloc never passes through it.
    const bool countedByMalloc = MIREL_COUNT_AT_MALLOC && alignment <= alignof(std::max_align_t);
    if (counters > 0 && !countedByMalloc)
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

#if MIREL_COUNT_AT_MALLOC
extern "C"
{
    void* __libc_malloc(size_t);
    void* __libc_calloc(size_t, size_t);
    void* __libc_realloc(void*, size_t);

    void* malloc(size_t size)
    {
        if (counters > 0)
            ++threadAllocations;
        return __libc_malloc(size);
    }

    void* calloc(size_t n, size_t size)
    {
        if (counters > 0)
            ++threadAllocations;
        return __libc_calloc(n, size);
    }

    void* realloc(void* p, size_t size)
    {
        if (counters > 0)
            ++threadAllocations;
        return __libc_realloc(p, size);
    }
}
#endif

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

bool AllocationCounter::countsMalloc() noexcept
{
    return MIREL_COUNT_AT_MALLOC != 0;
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
