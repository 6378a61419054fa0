#!/usr/bin/env bash
# Runs a cross-built Windows program under Wine, in a prefix of the build's own (made on first
# use), without Wine's debug chatter. Used as CMAKE_CROSSCOMPILING_EMULATOR.
# Usage: wine_run.sh program.exe [argument ...]
set -euo pipefail

program=$1
shift
build_dir=${PELLORAN_WINE_BUILD_DIR:-$(cd "$(dirname "$program")" && pwd)}
while [[ "$build_dir" != / && ! -f "$build_dir/CMakeCache.txt" ]]; do
    build_dir=$(dirname "$build_dir")
done
[[ "$build_dir" == / ]] && build_dir=$(cd "$(dirname "$program")" && pwd)

export WINEPREFIX=${WINEPREFIX:-$build_dir/wine-prefix}
export WINEDEBUG=-all
# No menu entries: Wine's menu builder would write them into the real home.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-winemenubuilder.exe=d;mscoree,mshtml=}
source "$(dirname "$0")/wine_command.sh"

# Tests start in parallel: one of them makes the prefix, the others wait for it.
if [[ ! -f "$WINEPREFIX/.pelloran-ready" ]]; then
    mkdir -p "$WINEPREFIX"
    (
        flock 9
        if [[ ! -f "$WINEPREFIX/.pelloran-ready" ]]; then
            "${wine_command[@]}" wineboot --init >/dev/null 2>&1 || true
            wineserver -w 2>/dev/null || true
            touch "$WINEPREFIX/.pelloran-ready"
        fi
    ) 9>"$WINEPREFIX.lock"
fi
exec "${wine_command[@]}" "$program" "$@"
