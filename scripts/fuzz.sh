#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number of seconds,
# starting from the committed seed corpus. Usage: scripts/fuzz.sh [seconds-per-target]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
scripts/deps.sh fuzz
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DPELLORAN_FUZZ=ON -DPELLORAN_BUILD_UI=OFF \
    -DPELLORAN_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# The targets as fuzz/CMakeLists.txt declares them.
mapfile -t targets <build-fuzz/fuzz/fuzz_targets.txt
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]/%/_fuzz}"

for target in "${targets[@]}"; do
    work=$(mktemp -d)
    echo "-- ${target}_fuzz for ${seconds} s"
    status=0
    build-fuzz/fuzz/"${target}"_fuzz -max_total_time="$seconds" -print_final_stats=1 \
        "$work" "fuzz/corpus/$target" >"$work.log" 2>&1 || status=$?
    grep -E '^stat::number_of_executed_units' "$work.log" || true
    if [[ $status -ne 0 ]]; then
        tail -n 60 "$work.log" >&2
        echo "${target}_fuzz failed (exit $status)" >&2
        exit 1
    fi
    rm -rf "$work" "$work.log"
done
