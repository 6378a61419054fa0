#!/usr/bin/env bash
# Builds the Windows installer and the portable archive from a Release cross build:
# build-dir/pelloran-<version>-x64.msi and build-dir/pelloran-<version>-windows-x64.zip.
# Usage: scripts/build-msi.sh [build-dir]   (build-windows-release)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:-build-windows-release}
scripts/deps.sh windows
cmake -S . -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DPELLORAN_WERROR=ON >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target windows-packages
ls "$build_dir"/pelloran-*-x64.msi "$build_dir"/pelloran-*-windows-x64.zip
