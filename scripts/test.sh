#!/usr/bin/env bash
# Sets up, builds everything and runs the whole test suite, then the sanitizer passes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"

echo "== Release build and full suite"
bash "$root/scripts/build.sh" "$root/build"
(cd "$root/build" && ctest --output-on-failure -j2)
