#!/usr/bin/env bash
# Instruction profile of the whole processor per stereo frame (all stages on, TRUE PEAK,
# 48 kHz, 512-sample blocks), by function: scripts/profile.sh [BUILD_DIR] [ROWS]
# Counts are deterministic, so they compare across changes even on a busy machine. The
# run is long enough (some 30 blocks) that the first block, with its cold start, counts little.
set -euo pipefail
build=${1:-build}
rows=${2:-30}
out=$(mktemp /tmp/mirel-profile.XXXXXX)
valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect='MirelAudioProcessor::processBlock*' \
    "$build/bench/mirel_bench" --benchmark_filter='BM_ProcessorAllStages/48000/512$' --benchmark_min_time=2 \
    >/dev/null 2>&1
# The benchmark's blocks are the prepared size, so each block is one processPiece call.
calls=$(awk '/^cfn=.*MirelAudioProcessor::processPiece/ { grab = 1; next }
             grab && /^calls=/ { split($1, c, "="); total += c[2] } { grab = 0 } END { print total + 0 }' "$out")
frames=$((calls * 512))
echo "blocks: $calls ($frames frames)"
callgrind_annotate "$out" 2>/dev/null | awk -v f="$frames" -v rows="$rows" '
    /PROGRAM TOTALS/ { gsub(",", "", $1); printf "%8.0f instr/frame  total\n", $1 / f; next }
    /^ *[0-9,]+ +\(/ && n < rows { v = $1; gsub(",", "", v); line = $0
        sub(/^ *[0-9,]+ +\( *[0-9.]+%\) +/, "", line); sub(/ \[.*$/, "", line); sub(/^\?\?\?:/, "", line); sub(/^[^(]*[.][A-Za-z]+:/, "", line)
        printf "%8.0f  %s\n", v / f, substr(line, 1, 120); ++n }'
rm -f "$out"
