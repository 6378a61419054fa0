#!/usr/bin/env bash
# Starts the real program where no window can be opened: it must end with exit code 255 (the
# fatal path's −1) and say why in one line of Chinese on standard error, not abort with Qt's
# report in English.
# Usage: ui_no_display_test.sh <pelloran>
set -euo pipefail

program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# expect <case> <expected line> <environment...>
expect() {
    local name=$1 line=$2
    shift 2
    local status=0
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@" \
        timeout 60 "$program" >"$work/out" 2>"$work/err" </dev/null || status=$?
    local problems=()
    [[ "$status" == 255 ]] || problems+=("exit code $status, not 255")
    [[ "$(cat "$work/err")" == "$line" ]] || problems+=("standard error is not the one line")
    [[ ! -s "$work/out" ]] || problems+=("something on standard output")
    if [[ ${#problems[@]} -gt 0 ]]; then
        echo "FAIL: $name: ${problems[*]}"
        echo "--- standard error:"
        cat "$work/err"
        failures=$((failures + 1))
    else
        echo "ok: $name"
    fi
}

none="没有可用的图形显示（DISPLAY 未设置），无法打开窗口。"
expect "no display at all" "$none"
expect "empty DISPLAY" "$none" DISPLAY=
# No X server listens on a display number this high.
expect "a display no server answers" "无法连接到图形显示 :65000，无法打开窗口。" DISPLAY=:65000
# A Wayland socket that does not exist, and no X display to fall back on.
expect "an unreachable Wayland display" "无法连接到图形显示 wayland-absent，无法打开窗口。" \
    WAYLAND_DISPLAY=wayland-absent XDG_RUNTIME_DIR="$work"
expect "a platform that does not exist" "$none" QT_QPA_PLATFORM=nowhere

[[ $failures == 0 ]] && echo PASS || exit 1
