#!/usr/bin/env bash
# Installs what is missing, builds everything (tool, tests, benchmarks) and runs every test;
# then cross-builds the Windows program and its tests and runs them under Wine (build-windows).
# Usage: scripts/test.sh [build-dir] [extra cmake options ...]
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:-build}
shift || true

scripts/deps.sh
cmake -S . -B "$build_dir" -DPELLORAN_WERROR=ON "$@" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
# The guest kernel's tests run once too: under emulation a sanitizer build would only be slower,
# and the code they reach is the same as on this kernel.
skip_again=()
[[ $# -eq 0 ]] || skip_again=(-LE guest)
ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)" "${skip_again[@]}"

# The Windows part runs once: a sanitizer pass (or any other build with options) checks the
# Linux build only, as nothing of the cross build changes with those options.
if [[ $# -eq 0 ]]; then
    echo "== Windows build (MinGW-w64), tests under Wine =="
    scripts/build-windows.sh build-windows
    ctest --test-dir build-windows --output-on-failure -j"$(nproc)"
fi
