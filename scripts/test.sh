#!/usr/bin/env bash
# Sets up, builds everything and runs the whole test suite: first the sanitizer
# passes, then the full suite on the release build.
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
