#!/usr/bin/env bash
# Starts the real program on a bare X server, without a window manager, and uses it as a
# person would: the window comes up centred at its size, the chooser takes a typed folder and
# Enter, the run's message box takes Enter, and Esc ends the program with exit code 0; the
# undo window then takes the run back by keys. That
# whole use must change nothing outside the chosen folder but the run's undo journal: nothing
# else under the user's home, and, where strace can watch the program, no file changed anywhere
# else.
# Usage: ui_xvfb_test.sh <pelloran> <window_test>. Exits 77 (skipped) when Xvfb or xdotool is
# not installed.
set -euo pipefail

program=$1
window_test=$2

for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
xvfb_pid=""
program_pid=""
cleanup() {
    [[ -n "$program_pid" ]] && kill "$program_pid" 2>/dev/null || true
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

show_logs() {
    echo "--- program output" >&2
    cat "$work/program.log" >&2 2>/dev/null || true
    echo "--- Xvfb output" >&2
    cat "$work/xvfb.log" >&2 2>/dev/null || true
}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

source "$(dirname "$0")/x_server.sh"
start_xvfb 1280x1024
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
# Under the sanitizer build the exit code must speak of this program, not of system libraries.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/ui_xvfb_lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

# Sets $id to the visible window whose title matches, or the program has ended.
window_found() {
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1 || true)
    [[ -n "$id" ]] || { [[ -n "$program_pid" ]] && ! kill -0 "$program_pid" 2>/dev/null; }
}

# Prints the id of the visible window whose title matches, waiting for it to appear.
wait_for_window() {
    local id=""
    wait_for 120 window_found "$1" || true
    [[ -n "$id" ]] && { echo "$id"; return 0; }
    show_logs
    fail "no window titled '$1'"
}

has_focus() { [[ "$(xdotool getwindowfocus 2>/dev/null || true)" == "$1" ]]; }
is_gone() { ! xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }

# Waits until the program itself has given the window the keyboard.
wait_for_focus() { wait_for 120 has_focus "$1" || fail "window $1 never got the keyboard"; }

wait_until_gone() { wait_for 120 is_gone "$1" || fail "window '$1' did not close"; }

# Every system call that can change a file, a folder or their attributes.
changing_calls=creat,open,openat,openat2,mkdir,mkdirat,mknod,mknodat,rename,renameat,renameat2
changing_calls+=,unlink,unlinkat,rmdir,link,linkat,symlink,symlinkat,chmod,fchmod,fchmodat
changing_calls+=,chown,fchown,lchown,fchownat,truncate,ftruncate,fallocate,utime,utimes
changing_calls+=,utimensat,futimesat,setxattr,lsetxattr,fsetxattr,removexattr,lremovexattr
changing_calls+=,fremovexattr

# Reads a log of `strace -y` and prints each call that succeeded and may have changed something,
# marked inside or outside the folder $1: opens only when they may write or create. Paths come resolved: an absolute
# name, or a name under the folder of a descriptor that strace shows as <path>.
changes() {
    perl -e '
        my $folder = shift;
        while (my $line = <STDIN>) {
            next unless $line =~ /^\d+\s+(\w+)\((.*)\)\s+=\s+\d+/;
            my ($call, $args) = ($1, $2);
            next if $call =~ /^open/ && $args !~ /O_WRONLY|O_RDWR|O_CREAT|O_TRUNC|O_TMPFILE/;
            my @paths;
            while ($args =~ /(?:(?:AT_FDCWD|\d+)<([^>]*)>(?:,\s*"([^"]*)")?)|"([^"]*)"/g) {
                my $name = defined $3 ? $3 : $2;
                my $path = !defined $name ? $1
                         : $name =~ m{^/} || !defined $1 ? $name : "$1/$name";
                push @paths, $path;
            }
            for my $path (@paths) {
                my $inside = ($path eq $folder || index($path, "$folder/") == 0)
                             && $path !~ m{/\.\.(/|$)};
                next if $path eq "/dev/null";
                print(($inside ? "inside" : "outside"), " $call $path\n");
            }
        }' "$1"
}

# Without a Chinese font every caption would be drawn as empty boxes.
"$window_test" chineseFontAvailable >/dev/null || fail "Qt finds no Simplified Chinese font"

mkdir "$work/folder"
printf 'hello world' >"$work/folder/a.txt"

# Keys go where the program puts the keyboard focus, never to the window that happens to be
# under the pointer (without a window manager the X server would do that).
park_pointer() { xdotool mousemove 0 0; }

has_ended() { ! kill -0 "$1" 2>/dev/null; }

ends_with_zero() {
    local status=0
    wait_for 120 has_ended "$program_pid" || fail "Esc did not end the program"
    wait "$program_pid" || status=$?
    program_pid=""
    [[ "$status" == 0 ]] || {
        cat "$work/program.log" >&2
        fail "the program ended with exit code $status after Esc"
    }
}

# Each use runs in a home of its own, as a desktop session would start it, with no session
# bus given: the program must not start one (dbus-launch would leave a daemon running and its
# address under ~/.dbus).
first_home="$work/first-home"
mkdir -m 700 "$first_home"
env -u DBUS_SESSION_BUS_ADDRESS HOME="$first_home" "$program" 2>"$work/program.log" &
program_pid=$!
main=$(wait_for_window '^Pelloran BY:example\.com$')

eval "$(xdotool getwindowgeometry --shell "$main")"
[[ "$WIDTH" == 595 && "$HEIGHT" == 507 ]] || fail "window is ${WIDTH}x$HEIGHT, not 595x507"
[[ "$X" == $(((1280 - 595) / 2)) && "$Y" == $(((1024 - 507) / 2)) ]] ||
    fail "window stands at $X,$Y, not centred"

# Esc right after the start, before anything was clicked.
park_pointer
wait_for_focus "$main"
xdotool key Escape
ends_with_zero
left=$(find "$first_home" -mindepth 1)
[[ -z "$left" ]] || fail "the program left in the home folder: $left"

# The whole use runs in a home of its own, as a desktop session would start it, and under
# strace where strace can trace (it cannot inside some containers). LeakSanitizer cannot work
# under a tracer; the first session above is checked for leaks.
home="$work/home"
runtime="$work/runtime"
mkdir -m 700 "$home" "$runtime"
session=(env -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME
    -u DBUS_SESSION_BUS_ADDRESS HOME="$home" XDG_RUNTIME_DIR="$runtime")
watched=false
if command -v strace >/dev/null && strace -o /dev/null true 2>/dev/null; then
    watched=true
    session+=(ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
        strace -f -qq -y -o "$work/calls" -e trace="$changing_calls")
else
    echo "note: strace cannot trace here; only the home folder is checked"
fi
"${session[@]}" "$program" 2>"$work/program.log" &
program_pid=$!
main=$(wait_for_window '^Pelloran BY:example\.com$')

# 按钮1, then a folder typed into the chooser and Enter.
xdotool mousemove --window "$main" 424 36 click 1
chooser=$(wait_for_window '^选择文件夹$')
park_pointer
wait_for_focus "$chooser"
xdotool key ctrl+a type --delay 5 "$work/folder"
xdotool key Return
wait_until_gone '^选择文件夹$'
wait_for_focus "$main"

# The texts typed into 编辑框1 and 编辑框2, then 按钮2; the end of the run is a message box.
xdotool mousemove --window "$main" 470 136 click 1 type "world"
xdotool mousemove --window "$main" 470 248 click 1 type "there"
xdotool mousemove --window "$main" 468 324 click 1
box=$(wait_for_window '^信息：$')
park_pointer
wait_for_focus "$box"
xdotool key Return
wait_until_gone '^信息：$'
[[ "$(cat "$work/folder/a.txt")" == "hello there" ]] ||
    fail "a.txt holds '$(cat "$work/folder/a.txt")' after the run"

wait_for_focus "$main"
xdotool key Escape
ends_with_zero

# The run's undo journal is the one thing it keeps outside the folder.
journal="$home/.local/state/pelloran"
left_beside_journal() {
    find "$home" "$runtime" -mindepth 1 |
        grep -v -x -e "$home/.local" -e "$home/.local/state" -e "$journal" -e "$journal/.*" || true
}
ls "$journal"/*.index >/dev/null 2>&1 || fail "the run kept no undo journal in $journal"
left=$(left_beside_journal)
[[ -z "$left" ]] || fail "the program left in the home or runtime folder: $left"
if $watched; then
    changes "$work/folder" <"$work/calls" | grep -v -e " $journal\(/.*\)\?$" \
        -e " $home/.local$" -e " $home/.local/state$" >"$work/changes" || true
    # The run's own writes show that the trace sees what the program does.
    grep -q '^inside rename' "$work/changes" || fail "strace saw no write of the run"
    ! grep '^outside' "$work/changes" || fail "the program changed files outside the folder"
fi

# The undo window, started on the folder, has the run chosen: Tab twice to 撤销, Enter, and
# Enter on the one question put a.txt back.
"${session[@]}" "$program" --undo "$work/folder" 2>"$work/program.log" &
program_pid=$!
undo=$(wait_for_window '^撤销替换$')
park_pointer
wait_for_focus "$undo"
xdotool key Tab Tab Return
question=$(wait_for_window '^确认撤销$')
wait_for_focus "$question"
xdotool key Return
wait_until_gone '^确认撤销$'
[[ "$(cat "$work/folder/a.txt")" == "hello world" ]] ||
    fail "a.txt holds '$(cat "$work/folder/a.txt")' after the undo"
wait_for_focus "$undo"
xdotool key Escape
ends_with_zero
left=$(left_beside_journal)
[[ -z "$left" ]] || fail "the undo window left in the home or runtime folder: $left"
echo "PASS"
