#!/usr/bin/env bash
# Runs window_wm_test on an X server with a window manager (openbox), once for each display
# scale: 100 %, 125 %, 150 % and 200 %, set as desktops set it, through the X resource Xft.dpi.
# Exits 77 (skipped) when Xvfb, openbox or the X tools are not installed.
# Usage: window_wm_test.sh <window_wm_test>. PELLORAN_SCREENSHOTS=<folder> keeps screenshots.
set -euo pipefail

test_program=$1

for tool in Xvfb openbox xrdb xprop; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
xvfb_pid=""
wm_pid=""
stop_display() {
    [[ -n "$wm_pid" ]] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null || true
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
}
trap 'stop_display; rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*"
    cat "$work"/*.log 2>/dev/null || true
    exit 1
}

# The window manager keeps its own files in a home of its own.
mkdir -m 700 "$work/home"
export HOME="$work/home"
mkdir "$HOME/数据"  # a folder for the chooser to show
unset WAYLAND_DISPLAY XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME XDG_STATE_HOME
export QT_QPA_PLATFORM=xcb
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/ui_xvfb_lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

# The server does not reset (start_xvfb): the resources set below stay while no client is
# connected.
source "$(dirname "$0")/x_server.sh"
start_xvfb 1920x1440

# start_manager <dpi>: the X resources say <dpi>, and openbox starts with them.
start_manager() {
    echo "Xft.dpi: $1" | xrdb -nocpp -merge || fail "the X resources could not be set"
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    wm_pid=$!
    wait_for 120 manager_ready && kill -0 "$wm_pid" 2>/dev/null && return 0
    fail "openbox did not start within 120 s"
}
# The manager marks the screen once it manages it, or has died.
manager_ready() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' ||
        ! kill -0 "$wm_pid" 2>/dev/null
}

stop_manager() {
    kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null || true
    wm_pid=""
    # The next openbox must not take the old one's mark on the screen for its own.
    xprop -root -remove _NET_SUPPORTING_WM_CHECK
}

failed=0
for dpi in 96 120 144 192; do
    start_manager "$dpi"
    echo "--- Xft.dpi $dpi ($((dpi * 100 / 96)) %)"
    status=0
    PELLORAN_TEST_DPI=$dpi "$test_program" >"$work/test.log" 2>&1 || status=$?
    cat "$work/test.log"
    [[ $status == 0 ]] || {
        failed=1
        echo "--- openbox output"
        cat "$work/openbox.log"
    }
    stop_manager
done
exit $failed
