#!/usr/bin/env bash
# Builds the plug-in and installs the VST3 and LV2 bundles where Linux hosts look for them.
#   scripts/install.sh            as root: /usr/local/lib/vst3, /usr/local/lib/lv2 and /usr/local/bin
#                                 otherwise: ~/.vst3 and ~/.lv2
#   scripts/install.sh --user     ~/.vst3 and ~/.lv2, also as root
#   scripts/install.sh --prefix P P/lib/vst3, P/lib/lv2 and P/bin (as root, or with write access to P)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
user=0
prefix=/usr/local
case "${1:-}" in
"") ((EUID == 0)) || user=1 ;;
--user) user=1 ;;
--prefix)
    [[ -n ${2:-} ]] || { echo "install.sh: --prefix needs a folder" >&2; exit 2; }
    prefix=$2
    ;;
*) echo "install.sh: unknown option '$1' (use --user or --prefix DIR)" >&2; exit 2 ;;
esac

((EUID == 0)) && bash "$root/scripts/setup.sh"
if ((user)); then
    bash "$root/scripts/build.sh" "$root/build" -DMIREL_INSTALL_FOR_USER=ON -- MirelNolt_VST3 MirelNolt_LV2
    cmake --install "$root/build" --component plugins
else
    bash "$root/scripts/build.sh" "$root/build" -DMIREL_INSTALL_FOR_USER=OFF -- MirelNolt_VST3 MirelNolt_LV2 mirel-render
    cmake --install "$root/build" --prefix "$prefix" --component plugins
    cmake --install "$root/build" --prefix "$prefix" --component command
fi
