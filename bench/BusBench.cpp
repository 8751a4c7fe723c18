#include <benchmark/benchmark.h>

// Benchmarks of this area.
