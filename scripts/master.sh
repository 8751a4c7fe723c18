#!/usr/bin/env bash
# Sets up, builds, then masters a file (or the built-in demo) and prints the report.
#   scripts/master.sh                 masters the demo into out/demo-master.wav (LOUD at +9 dB)
#   scripts/master.sh IN.wav OUT.wav [--set ID=VALUE]...  masters IN into OUT
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$root/build" -- mirel-render MirelNolt_VST3 MirelNolt_LV2 MirelNolt_Standalone
if (($# >= 2)); then
    "$root/build/cli/mirel-render" "$@"
else
    mkdir -p "$root/out"
    # The plug-in's defaults leave the LOUD section idle (drive 0 dB); +9 dB makes the
    # demo a loud master (about -12 LUFS) with the clippers and the limiter at work.
    "$root/build/cli/mirel-render" --demo "$root/out/demo-master.wav" --set loudness=9
fi
