#!/usr/bin/env bash
# Sets up, builds everything and runs the whole test suite: first the sanitizer
# passes, then the full suite on the release builds of GCC and Clang, then the
# signal path cross-compiled for arm64 and run under qemu-user.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"

echo "== AddressSanitizer and UndefinedBehaviorSanitizer: processor, block driver and saved state"
bash "$root/scripts/build.sh" "$root/build-asan" -DMIREL_SANITIZE=address,undefined -DMIREL_BUILD_BENCH=OFF \
    -- plugin_tests
ctest --test-dir "$root/build-asan" -R '^(ProcessorHost|Parameters|Decibels|Preparation|BlockDriver|Bypass|SavedState|MatchHops|CleanGainFixture|Match|Statistics|Automation|ProcessorConcurrency)\.' \
    --output-on-failure -j2

echo "== ThreadSanitizer: published measurements under concurrent readers, host threads against the audio thread"
bash "$root/scripts/build.sh" "$root/build-tsan" -DMIREL_SANITIZE=thread -DMIREL_BUILD_BENCH=OFF -- metering_tests plugin_tests
ctest --test-dir "$root/build-tsan" -R 'Concurrency' --output-on-failure

echo "== Release build and the full suite"
bash "$root/scripts/build.sh" "$root/build"
ctest --test-dir "$root/build" --output-on-failure -j2

echo "== Clang: everything built with warnings as errors in the project's own code, and the full suite"
CC=clang CXX=clang++ bash "$root/scripts/build.sh" "$root/build-clang" -DMIREL_WARNINGS_AS_ERRORS=ON
ctest --test-dir "$root/build-clang" --output-on-failure -j2

echo "== arm64 (cross-compiled, run under qemu-user): DSP, metering and processor tests"
bash "$root/scripts/build.sh" "$root/build-arm64" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" \
    -DMIREL_BUILD_BENCH=OFF -- plugin_tests plugin_realtime_tests common_tests bus_dynamics_tests bus_tone_tests \
    loud_tests metering_tests
# Under emulation the processor runs some 60 times slower than natively. Left to the x86
# passes: the long, architecture-neutral checks of the block driver's timing (MATCH glides,
# automation, statistics resets, threads, allocation, damaged values) and the sweeps of hard material and
# setting changes beyond 44.1 kHz.
ctest --test-dir "$root/build-arm64" --output-on-failure -j2 \
    -E 'CleanGainFixture|^Match\.|^Automation\.|^Statistics\.|Concurrency|^Realtime\.|NotAFiniteNumber|NotANumber|CeilingUnderChange|_(48000|96000|192000)( |$)'
