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

export WINEPREFIX=${WINEPREFIX:-$(dirname "$program")/wine-prefix}
export WINEDEBUG=-all
work=$(mktemp -d)
# wineserver -k must reach the server that wine_run.sh starts, which lives under the TMPDIR
# this sets: a server left running keeps its drive list, and a new drive would not be seen.
source "$here/wine_command.sh"
drive_link="$WINEPREFIX/dosdevices/m:"
xvfb_pid=
cleanup() {
    wineserver -k 2>/dev/null || true
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null
    rm -f "$drive_link"
    rm -rf "$work"
}
trap cleanup EXIT

source "$here/../x_server.sh"
start_xvfb 1024x768
"$here/wine_run.sh" "$driver" >/dev/null 2>&1 || true  # makes the prefix when it is new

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
