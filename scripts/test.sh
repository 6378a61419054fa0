#!/usr/bin/env bash
# Installs what is missing, builds everything (tool, tests, benchmarks) and runs every test;
# then cross-builds the Windows program and its tests and runs them under Wine (build-windows).
# Ends with the list of the tests that were skipped, each with its reason.
# Usage: scripts/test.sh [build-dir] [extra cmake options ...]
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:-build}
shift || true

scripts/deps.sh test
# The tests on, said each time: run.sh builds the same folder with them off.
cmake -S . -B "$build_dir" -DPELLORAN_BUILD_TESTS=ON -DPELLORAN_BUILD_CLI=ON -DPELLORAN_WERROR=ON "$@" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"

# run_ctest BUILD-DIR [ctest option ...]: runs the tests there, keeps what ctest printed for the
# list of skips, and remembers a failure without stopping.
status=0
run_ctest() {
    local dir=$1
    shift
    ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" "$@" | tee "$dir/ctest-output.log" ||
        status=1
}

# Prints each test that ctest says it skipped, with the reason the test gave: a line
# "SKIP: <reason>" of the scripts, or the message under GoogleTest's "Skipped".
list_skips() {
    local dir=$1 name
    sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$dir/ctest-output.log" |
        while read -r name; do
            awk -v name="$name" '
                /^[0-9]+\/[0-9]+ Test: / { current = substr($0, index($0, "Test: ") + 6) }
                current != name { next }
                /^SKIP: / && !reason { reason = substr($0, 7) }
                after_skipped && !reason { reason = $0 }
                { after_skipped = /: Skipped$/ }
                END { printf "  %s: %s\n", name, reason ? reason : "(no reason given)" }
            ' "$dir/Testing/Temporary/LastTest.log"
        done
}

# The guest kernel's tests run once too: under emulation a sanitizer build would only be slower,
# and the code they reach is the same as on this kernel.
skip_again=()
[[ $# -eq 0 ]] || skip_again=(-LE guest)
run_ctest "$build_dir" "${skip_again[@]}"
skipped=("$build_dir")

# The Windows part runs once: a sanitizer pass (or any other build with options) checks the
# Linux build only, as nothing of the cross build changes with those options.
if [[ $# -eq 0 ]]; then
    echo "== Windows build (MinGW-w64), tests under Wine =="
    scripts/build-windows.sh build-windows
    run_ctest build-windows
    skipped+=(build-windows)
fi

echo "== Skipped tests =="
for dir in "${skipped[@]}"; do list_skips "$dir"; done | grep . || echo "  none"
exit $status
