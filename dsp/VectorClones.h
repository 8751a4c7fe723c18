#pragma once

/** Marks a hot, non-inline function to be compiled twice: for the baseline
    instruction set of the build and for x86-64-v3 (AVX2 + FMA). The loader
    picks the clone the processor supports when the library is loaded, so the
    shipped binary stays portable and needs no per-call dispatch.

    Put it on the definition in a .cpp file (not on inline functions). Helpers
    the function calls should be inline in the same translation unit so that
    they are compiled into each clone. Where the platform has no loader support
    for this (macOS, Windows, non-x86), or under ThreadSanitizer (whose runtime
    cannot run the loader's selection code), it expands to nothing.

    GCC only: Clang 14 names the loader's entry point "<symbol>.ifunc", which callers
    in other files, seeing a plain declaration, never reach (the link fails). A Clang
    build therefore runs the baseline code everywhere. */
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MIREL_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define MIREL_THREAD_SANITIZER 1
#endif

#if !defined(MIREL_THREAD_SANITIZER) && defined(__x86_64__) && defined(__ELF__) && !defined(__APPLE__) &&    \
    defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 8
#define MIREL_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define MIREL_VECTOR_CLONES
#endif
