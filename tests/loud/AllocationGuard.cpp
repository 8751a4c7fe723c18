// Counts heap allocations at the malloc level (which operator new and the
// framework's heap blocks both reach) while a test has armed the guard.

#include "LoudTestSupport.h"

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(__SANITIZE_MEMORY__)
// Sanitizers bring their own malloc, so the replacements below stay out of such builds.
#define MIREL_LOUD_ALLOCATION_GUARD 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define MIREL_LOUD_ALLOCATION_GUARD 0
#endif
#endif

#if !defined(MIREL_LOUD_ALLOCATION_GUARD) && defined(__GLIBC__)
#define MIREL_LOUD_ALLOCATION_GUARD 1
#elif !defined(MIREL_LOUD_ALLOCATION_GUARD)
#define MIREL_LOUD_ALLOCATION_GUARD 0
#endif

namespace
{
// Per thread, so what other threads allocate while a test is armed is not counted.
thread_local bool armed = false;
thread_local long count = 0;
} // namespace

#if MIREL_LOUD_ALLOCATION_GUARD
extern "C"
{
    // glibc's own entry points: forwarding to malloc itself would re-enter the replacement without
    // end.
    void* __libc_malloc(size_t);
    void* __libc_calloc(size_t, size_t);
    void* __libc_realloc(void*, size_t);

    void* malloc(size_t size)
    {
        if (armed)
            ++count;
        return __libc_malloc(size);
    }

    void* calloc(size_t n, size_t size)
    {
        if (armed)
            ++count;
        return __libc_calloc(n, size);
    }

    void* realloc(void* p, size_t size)
    {
        // A resize counts as one allocation, even if the block grows in place.
        if (armed)
            ++count;
        return __libc_realloc(p, size);
    }
}
#endif

namespace loudtest::allocations
{
bool supported()
{
    // When this is false the count stays 0 whatever the code did, so a zero from disarm() proves
    // nothing.
    return MIREL_LOUD_ALLOCATION_GUARD != 0;
}

void arm()
{
    count = 0;
    armed = true;
}

long disarm()
{
    armed = false;
    return count;
}
} // namespace loudtest::allocations
