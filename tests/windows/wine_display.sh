# shellcheck shell=bash
# Sourced by the scripts that drive a program's window under Wine on Xvfb, with `program`,
# `driver` and `here` set, and as its argument the letter of a drive of the script's own: the
# build's prefix (unless WINEPREFIX is set), a scratch folder `work`, `drive_link` (the caller
# makes the link), a cleanup on exit that stops Wine and Xvfb and removes both, Xvfb started
# (xvfb_pid, DISPLAY), and the prefix made when it is new.
export WINEPREFIX=${WINEPREFIX:-$(dirname "$program")/wine-prefix}
export WINEDEBUG=-all
work=$(mktemp -d)
# wineserver -k must reach the server that wine_run.sh starts, which lives under the TMPDIR
# this sets: a server left running keeps its drive list, and a new drive would not be seen.
source "$here/wine_command.sh"
drive_link="$WINEPREFIX/dosdevices/$1:"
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
"$here/wine_run.sh" "$driver" >/dev/null 2>&1 || true
