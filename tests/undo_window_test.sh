#!/usr/bin/env bash
# Runs undo_window_test on an Xvfb server of its own, without a window manager.
# Usage: undo_window_test.sh <undo_window_test>. Exits 77 (skipped) when Xvfb is not installed.
set -euo pipefail

command -v Xvfb >/dev/null || { echo "SKIP: Xvfb is not installed"; exit 77; }
work=$(mktemp -d)
xvfb_pid=""
cleanup() {
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/x_server.sh"
start_xvfb 1024x768
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
# Under the sanitizer build the exit code must speak of this program, not of system libraries.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/ui_xvfb_lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# Never the user's own journal, whatever a case does.
export XDG_STATE_HOME="$work/state"
"$1"
