#!/usr/bin/env bash
# Times the listing of a folder of many names in pelloran.exe under Wine on Xvfb, from the
# chooser's OK until the program answers again: figures for a person, not a test.
# Usage: measure_listing.sh pelloran.exe window_driver.exe [names (2000)] [rounds (3)]
set -euo pipefail

program=$(realpath "$1")
driver=$(realpath "$2")
names=${3:-2000}
rounds=${4:-3}
here=$(cd "$(dirname "$0")" && pwd)

source "$here/wine_display.sh" m

mkdir -p "$work/root/many"
for i in $(seq -w 1 "$names"); do : >"$work/root/many/file$i.txt"; done
# A drive made while Wine runs is not seen until it starts again.
wineserver -k 2>/dev/null || true
ln -s "$work/root" "$drive_link"
for _ in $(seq "$rounds"); do
    LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 "$here/wine_run.sh" "$program" 2>/dev/null &
    program_pid=$!
    LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 "$here/wine_run.sh" "$driver" --measure M: \
        "$(printf many | od -An -v -tx1 | tr -d ' \n')" || true
    wait "$program_pid" || true
done
