#!/usr/bin/env bash
# Sets up, checks the formatting, builds everything and runs the whole test suite: first
# the sanitizer passes, then the full suite on the release builds of GCC and Clang, then the
# signal path cross-compiled for arm64 and run under qemu-user.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"

echo "== Formatting: clang-format over the project's own sources"
# Every C++ source outside the build folders, checked against .clang-format without changing it.
mapfile -t sources < <(cd "$root" && find bench cli dsp editor metering plugin tests -type f \
    \( -name '*.cpp' -o -name '*.h' \) | sort)
(cd "$root" && clang-format --dry-run --Werror "${sources[@]}")

# Which cases each pass runs is chosen by their CTest labels (tests/CMakeLists.txt).
echo "== AddressSanitizer and UndefinedBehaviorSanitizer: processor, block driver, saved state, BUS and LOUD stages"
bash "$root/scripts/build.sh" "$root/build-asan" -DMIREL_SANITIZE=address,undefined -DMIREL_BUILD_BENCH=OFF \
    -- plugin_tests common_tests bus_dynamics_tests bus_tone_tests loud_tests loud_processor_tests
ctest --test-dir "$root/build-asan" -L sanitize --output-on-failure -j2

echo "== ThreadSanitizer: published measurements under concurrent readers, host threads against the audio thread"
bash "$root/scripts/build.sh" "$root/build-tsan" -DMIREL_SANITIZE=thread -DMIREL_BUILD_BENCH=OFF -- metering_tests plugin_tests
ctest --test-dir "$root/build-tsan" -L concurrency --output-on-failure

echo "== Release build and the full suite"
bash "$root/scripts/build.sh" "$root/build"
ctest --test-dir "$root/build" --output-on-failure -j2

echo "== Clang: everything built with warnings as errors in the project's own code, and the full suite"
CC=clang CXX=clang++ bash "$root/scripts/build.sh" "$root/build-clang" -DMIREL_WARNINGS_AS_ERRORS=ON
ctest --test-dir "$root/build-clang" --output-on-failure -j2

echo "== arm64 (cross-compiled, run under qemu-user): DSP, metering and processor tests"
bash "$root/scripts/build.sh" "$root/build-arm64" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" \
    -DMIREL_BUILD_BENCH=OFF -- plugin_tests plugin_realtime_tests common_tests bus_dynamics_tests bus_tone_tests \
    loud_tests loud_processor_tests metering_tests metering_processor_tests support_tests
# Under emulation the processor runs some 60 times slower than natively: the cases labelled
# slow-on-emulator (tests/CaseLabels.cmake) stay with the x86 passes.
ctest --test-dir "$root/build-arm64" -LE slow-on-emulator --output-on-failure -j2
