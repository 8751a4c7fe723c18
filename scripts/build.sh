#!/usr/bin/env bash
# Configures and builds one configuration: scripts/build.sh DIR [cmake options...] [-- targets...]
set -euo pipefail
dir=$1
shift
opts=()
while (($#)) && [[ $1 != -- ]]; do opts+=("$1"); shift; done
[[ ${1:-} == -- ]] && shift
targets=("$@")

export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(cd "$(dirname "$0")/.." && pwd)}" CCACHE_NOHASHDIR=1
root=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release "${opts[@]}" >/dev/null
if ((${#targets[@]})); then
    for t in "${targets[@]}"; do cmake --build "$dir" --target "$t" -j"$(nproc)"; done
else
    cmake --build "$dir" -j"$(nproc)"
fi
