#!/usr/bin/env bash
# Sets up, builds, then masters a file (or the built-in demo) and prints the report.
#   scripts/master.sh                 masters the demo into out/demo-master.wav
#   scripts/master.sh IN.wav OUT.wav  masters IN into OUT
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$root/build" -- mirel-render MirelNolt_VST3 MirelNolt_LV2 MirelNolt_Standalone
if (($# >= 2)); then
    "$root/build/cli/mirel-render" "$@"
else
    mkdir -p "$root/out"
    "$root/build/cli/mirel-render" --demo "$root/out/demo-master.wav"
fi
