#!/usr/bin/env bash
# Installs what is missing, builds everything (tool, tests, benchmarks) and runs every test.
# Usage: scripts/test.sh [build-dir] [extra cmake options ...]
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:-build}
shift || true

scripts/deps.sh
cmake -S . -B "$build_dir" -DPELLORAN_WERROR=ON "$@" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)"
