#!/usr/bin/env bash
# Cross-builds pelloran.exe (one static executable) and the Windows tests with MinGW-w64.
# Usage: scripts/build-windows.sh [build-dir]   (build-windows; the program is build-dir/pelloran.exe)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:-build-windows}
scripts/deps.sh windows
cmake -S . -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DPELLORAN_WERROR=ON >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
