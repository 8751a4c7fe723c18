#pragma once

#include <cstdint>

/** Counts what passes through the global operator new and delete of a test executable
    and, with the GNU C library outside sanitizer builds, through malloc, calloc and
    realloc as well (the framework's heap blocks allocate there). The executable links the
    target mirel_allocation_counter, which replaces those functions; one executable can
    hold only one replacement, so it links no other. */
class AllocationCounter
{
public:
    /** Starts counting the allocations and releases made on this thread; counting on the
        thread stops when the last counter on it is destroyed. */
    AllocationCounter() noexcept;
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    /** Allocations made on this thread since construction. */
    long allocations() const noexcept;

    /** Releases of a block (deletes of anything but a null pointer) made on this thread
        since construction. */
    long releases() const noexcept;

    /** True where malloc, calloc and realloc are counted too. */
    static bool countsMalloc() noexcept;

    /** Bytes allocated through operator new, on any thread, and not yet released. */
    static int64_t liveBytes() noexcept;

private:
    long allocationsBefore, releasesBefore;
};
