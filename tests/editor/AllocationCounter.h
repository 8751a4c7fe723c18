#pragma once

#include <cstddef>
#include <cstdint>

/** Counts what passes through the global operator new of this test binary: the bytes
    currently live, and the allocations made by threads that marked themselves as
    real-time. */
namespace allocations
{
/** Bytes allocated through operator new and not yet released. */
int64_t liveBytes() noexcept;

/** Allocations made so far by threads inside a RealtimeScope. */
int64_t realtimeCount() noexcept;

/** Marks the current thread as real-time for its lifetime. */
struct RealtimeScope
{
    RealtimeScope() noexcept;
    ~RealtimeScope();
};
} // namespace allocations
