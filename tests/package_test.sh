#!/usr/bin/env bash
# The Debian package on a clean system. Builds it, checks it with lintian, desktop-file-validate
# and appstreamcli, makes a fresh minimal Debian root with mmdebstrap from the machine's own
# archive and installs the package there with apt-get, without recommended packages, so its
# Depends alone must bring everything. The installed program then runs in the root against an
# X server of the host (none is installed in the root, so a server's dependencies cannot hide a
# missing one): its window comes up, it draws its Chinese captions with the installed Chinese
# font and loads Qt's Chinese translations, and Chinese typed through ibus and through fcitx5
# (pinyin both) reaches its first box. Finally apt-get purges it and everything it
# brought, and the root is as it was.
# Usage: package_test.sh <source dir> <build dir> <version>. Exits 77 (skipped) when not root
# or a tool is missing. Downloaded packages are kept in <build dir>/package-test-cache.
set -euo pipefail
source "$(dirname "$0")/package_setup.sh"

check_changelog_version changelog pelloran

[[ $(id -u) -eq 0 ]] || { echo "SKIP: needs root (mmdebstrap, chroot, mounts)"; exit 77; }
need_tools cpack dpkg-deb dpkg-shlibdeps lintian desktop-file-validate appstreamcli \
    mmdebstrap unshare chroot Xvfb xdotool xprop xclip dbus-daemon ibus-daemon ibus fcitx5 \
    fcitx5-remote

# Everything below runs in a mount namespace of its own: whatever it mounts goes with it.
if [[ -z "${PELLORAN_PACKAGE_TEST_NAMESPACE:-}" ]]; then
    export PELLORAN_PACKAGE_TEST_NAMESPACE=1
    # A plain chroot has a root that is no mount point, whose propagation cannot be made
    # private; without that, the mounts below could reach the host.
    if ! unshare --mount --propagation private true 2>/dev/null; then
        echo "SKIP: needs a mount namespace of its own, and / here is not a mount point" \
            "(in a plain chroot, first: mount --bind / / && mount --make-private /)"
        exit 77
    fi
    exec unshare --mount --propagation private --fork --kill-child "$0" "$@"
fi

started=$SECONDS
step() { echo "== $* ($((SECONDS - started)) s)"; }

work=$build_dir/package-test
cache=$build_dir/package-test-cache
root=$work/root
xvfb_pid=""
program_pid=""
dbus_pid=""
ibus_pid=""
fcitx_pid=""
cleanup() {
    [[ -n "$program_pid" ]] && kill "$program_pid" 2>/dev/null || true
    [[ -n "$fcitx_pid" ]] && kill "$fcitx_pid" 2>/dev/null || true
    [[ -n "$ibus_pid" ]] && kill "$ibus_pid" 2>/dev/null || true
    [[ -n "$dbus_pid" ]] && kill "$dbus_pid" 2>/dev/null || true
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
    # Never delete through a mount.
    umount -R "$root/proc" 2>/dev/null || true
    if [[ -d "$root/proc" ]] && mountpoint -q "$root/proc"; then
        echo "$root/proc is still mounted; left $work in place" >&2
    else
        rm -rf --one-file-system "$work"
    fi
}
rm -rf --one-file-system "$work"
mkdir -p "$work/package" "$cache"
trap cleanup EXIT

step "building the package"
cpack --config "$build_dir/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$work/package/pelloran_${version}_$(dpkg --print-architecture).deb
[[ -f "$deb" ]] || fail "no $(basename "$deb"); cpack made: $(ls "$work/package")"

step "lintian, desktop-file-validate, appstreamcli"
# Warnings and notes are shown; an error fails.
lintian_status=0
mkdir -p "$work/lintian-tmp"  # lintian leaves files in its TMPDIR
TMPDIR=$work/lintian-tmp lintian --fail-on error --info "$deb" >"$work/lintian.log" 2>&1 ||
    lintian_status=$?
grep -v 'running with root privileges' "$work/lintian.log" || true
[[ "$lintian_status" == 0 ]] || fail "lintian reports errors"
dpkg-deb -x "$deb" "$work/contents"
desktop=$work/contents/usr/share/applications/com.example.Pelloran.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net \
    "$work/contents/usr/share/metainfo/com.example.Pelloran.metainfo.xml" ||
    fail "appstreamcli validate"
for size in 16x16 32x32 48x48 64x64 128x128 256x256 scalable; do
    compgen -G "$work/contents/usr/share/icons/hicolor/$size/apps/com.example.Pelloran.*" \
        >/dev/null || fail "no $size icon"
done

step "making a minimal Debian root"
# The machine's own archive, as apt is set up here.
sources=()
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
    /etc/apt/sources.list.d/*.sources; do
    [[ -s "$file" ]] && sources+=("$file")
done
[[ ${#sources[@]} -gt 0 ]] || { echo "SKIP: apt has no sources"; exit 77; }
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
# Packages downloaded before are handed in, those downloaded now kept for the next run.
# Without a sync after every file dpkg is much faster, and the root is thrown away anyway.
mmdebstrap --mode=root --variant=minbase --format=directory --quiet --dpkgopt=force-unsafe-io \
    --skip=download/empty --skip=essential/unlink --skip=cleanup/apt \
    --setup-hook='mkdir -p "$1"/var/cache/apt/archives' \
    --setup-hook="sync-in '$cache' /var/cache/apt/archives/" \
    "$suite" "$root" "${sources[@]}" >"$work/mmdebstrap.log" 2>&1 ||
    { tail -n 30 "$work/mmdebstrap.log" >&2; fail "mmdebstrap could not make the root"; }
keep_downloads() { cp -u "$root"/var/cache/apt/archives/*.deb "$cache"/ 2>/dev/null || true; }
keep_downloads

mount -t proc proc "$root/proc"
# A real system has one; libdbus aborts the program without it.
tr -d - </proc/sys/kernel/random/uuid >"$root/etc/machine-id"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"; }
apt_in_root() {
    in_root apt-get -y -q -o Dpkg::Use-Pty=0 "$@" >>"$work/apt.log" 2>&1 ||
        { tail -n 30 "$work/apt.log" >&2; fail "apt-get $* in the root"; }
}

in_root dpkg-query -W -f='${Package} ${Version}\n' | sort >"$work/before"
step "installing the package with apt-get, without recommended packages"
cp "$deb" "$root/tmp/"
apt_in_root install --no-install-recommends "/tmp/$(basename "$deb")"
keep_downloads
in_root dpkg-query -W -f='${Package} ${Version}\n' pelloran | grep -qx "pelloran $version" ||
    fail "pelloran $version is not installed in the root"

step "running the installed program"
source "$(dirname "$0")/x_server.sh"
start_xvfb 1280x1024
display=$DISPLAY

# The root sees the server through its abstract socket, which needs no file in the root.
# Starts the installed program with the given environment and waits for its window.
start_program() {
    chroot "$root" env -i PATH=/usr/local/bin:/usr/bin:/bin HOME=/root LANG=C.UTF-8 DISPLAY="$display" "$@" \
        pelloran >"$work/program.log" 2>&1 &
    program_pid=$!
    window=""
    wait_for 120 window_shown || true
    [[ -n "$window" ]] && return 0
    cat "$work/program.log" >&2
    fail "the installed program shows no window (environment: ${*:-none})"
}

# Sets $window to the program's window once it shows; true as well when the program has ended.
window_shown() {
    window=$(xdotool search --onlyvisible --name '^Pelloran BY:example\.com$' 2>/dev/null |
        head -n1 || true)
    [[ -n "$window" ]] || ! kill -0 "$program_pid" 2>/dev/null
}
has_ended() { ! kill -0 "$1" 2>/dev/null; }
has_focus() { [[ "$(xdotool getwindowfocus 2>/dev/null || true)" == "$window" ]]; }

# Whether the running program has mapped a file whose path matches.
maps() { grep -qE "$1" "/proc/$program_pid/maps"; }

# Esc ends it with 0: the installed program ran its whole course. Keys go where the program
# put the keyboard focus, not under the pointer.
wait_for_focus() {
    xdotool mousemove 0 0
    wait_for 120 has_focus || fail "the window never got the keyboard"
}

stop_program() {
    wait_for_focus
    xdotool key Escape
    local status=0
    wait_for 120 has_ended "$program_pid" || fail "Esc did not end the program"
    wait "$program_pid" || status=$?
    program_pid=""
    [[ "$status" == 0 ]] || { cat "$work/program.log" >&2; fail "the program ended with $status"; }
}

# Copies the first box, which has the keyboard, to the clipboard and sets $typed to it; true
# once the input method has taken every key: the candidate, or the letters and the space typed
# plain.
typing_done() {
    xdotool key ctrl+a ctrl+c
    typed=$(timeout 5 xclip -o -selection clipboard 2>/dev/null || true)
    [[ "$typed" == "你好" || "$typed" == "nihao " ]]
}

# Types "nihao" and the first candidate into the first box between the commands given that turn
# pinyin on, tell that it is on, and turn it off; then reads the box through the clipboard.
# Pinyin loads its dictionaries when first turned on, and keys typed meanwhile arrive as plain
# letters: so a few tries, the box emptied between them.
type_nihao() {
    local on=$1 is_on=$2 off=$3 typed=""
    wait_for_focus
    for _ in $(seq 10); do
        # An empty clipboard, so that a copy of an empty box does not show the last try.
        xclip -selection clipboard -i </dev/null >/dev/null 2>&1
        $on >>"$work/im.log" 2>&1 || true
        wait_for 60 "$is_on" || true
        xdotool type --delay 50 nihao
        xdotool key space
        typed=""
        wait_for 60 typing_done || true
        $off >>"$work/im.log" 2>&1 || true
        [[ "$typed" == "你好" ]] && return 0
        xdotool key ctrl+a BackSpace
    done
    cat "$work/im.log" "$work/program.log" >&2
    fail "typed 'nihao' through $on, the box holds '$typed'"
}
ibus_on() { [[ "$(ibus engine 2>/dev/null)" == libpinyin ]]; }
fcitx5_on() { [[ "$(fcitx5-remote 2>/dev/null)" == 2 ]]; }

# The input methods run on the host, on a session bus of their own whose socket lies in the
# root; the root reaches ibus's own bus and the X server through their abstract sockets.
mkdir -p "$work/home/.config/fcitx5" "$work/runtime"
chmod 700 "$work/runtime"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/runtime
dbus-daemon --session --nofork --address="unix:path=$root/tmp/session-bus" --print-address=3 \
    3>"$work/bus" 2>"$work/dbus.log" &
dbus_pid=$!
wait_for 120 test -s "$work/bus" || true
[[ -s "$work/bus" ]] || { cat "$work/dbus.log" >&2; fail "no session bus"; }
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus")
root_bus=DBUS_SESSION_BUS_ADDRESS=unix:path=/tmp/session-bus

ibus-daemon --panel=disable --config=/usr/libexec/ibus-memconf >"$work/ibus.log" 2>&1 &
ibus_pid=$!
ibus_address=""
ibus_up() {
    ibus_address=$(ibus address 2>/dev/null || true)
    [[ "$ibus_address" == unix:* ]]
}
wait_for 120 ibus_up || true
[[ "$ibus_address" == unix:* ]] || { cat "$work/ibus.log" >&2; fail "ibus did not start"; }
export IBUS_ADDRESS=$ibus_address

# Qt's ibus plugin stands aside where no ibus-daemon is installed, and finds the daemon
# through the file it leaves for the user and display; the root's stand for the host's.
printf '#!/bin/sh\nexit 0\n' >"$root/usr/local/bin/ibus-daemon"
chmod +x "$root/usr/local/bin/ibus-daemon"
mkdir -p "$root/root/.config/ibus/bus"
printf 'IBUS_ADDRESS=%s\nIBUS_DAEMON_PID=%s\n' "$ibus_address" "$ibus_pid" \
    >"$root/root/.config/ibus/bus/$(cat "$root/etc/machine-id")-unix-${display#:}"
start_program QT_IM_MODULE=ibus "$root_bus"
wm_class=$(xprop -id "$window" WM_CLASS | sed -n 's/.*= "\([^"]*\)", "\([^"]*\)"/\2/p')
desktop_class=$(sed -n 's/^StartupWMClass=//p' "$desktop")
[[ "$wm_class" == "$desktop_class" ]] ||
    fail "the window's class is '$wm_class', the desktop entry says '$desktop_class'"
# The captions are laid out by now; their Chinese glyphs come from the installed font.
maps '/usr/share/fonts/.*(wqy-microhei|NotoSansCJK|NotoSerifCJK)' ||
    fail "the program does not use an installed Chinese font"
maps '/usr/share/qt6/translations/qtbase_zh_CN\.qm' || fail "Qt's Chinese translations not loaded"
maps '/platforminputcontexts/libibusplatforminputcontextplugin\.so' ||
    fail "the ibus input-method plugin is not loaded"
step "typing Chinese through ibus"
type_nihao "ibus engine libpinyin" ibus_on "ibus engine xkb:us::eng"
stop_program
rm -r "$root/usr/local/bin/ibus-daemon" "$root/root/.config/ibus"
kill "$ibus_pid"
wait "$ibus_pid" 2>/dev/null || true
ibus_pid=""

step "typing Chinese through fcitx5, with its plugin as recommended"
apt_in_root install --no-install-recommends fcitx5-frontend-qt6
keep_downloads
cat >"$work/home/.config/fcitx5/profile" <<'PROFILE'
[Groups/0]
Name=Default
Default Layout=us
DefaultIM=pinyin

[Groups/0/Items/0]
Name=keyboard-us
Layout=

[Groups/0/Items/1]
Name=pinyin
Layout=

[GroupOrder]
0=Default
PROFILE
fcitx5 --disable=wayland >"$work/fcitx5.log" 2>&1 &
fcitx_pid=$!
fcitx5_up() { fcitx5-remote >/dev/null 2>&1; }
wait_for 120 fcitx5_up || true
fcitx5-remote >/dev/null 2>&1 || { cat "$work/fcitx5.log" >&2; fail "fcitx5 did not start"; }

start_program QT_IM_MODULE=fcitx "$root_bus"
maps '/platforminputcontexts/libfcitx5platforminputcontextplugin\.so' ||
    fail "the fcitx5 input-method plugin is not loaded"
type_nihao "fcitx5-remote -o" fcitx5_on "fcitx5-remote -c"
stop_program

step "purging"
apt_in_root purge --autoremove pelloran fcitx5-frontend-qt6
in_root dpkg-query -W -f='${Package} ${Version}\n' | sort >"$work/after"
diff -u "$work/before" "$work/after" >&2 || fail "the purge left packages behind"
while read -r path; do
    path=${path#.}
    [[ -z "$path" || "$path" == / ]] && continue
    # Shared folders (/usr/share/icons/hicolor ...) may stay; nothing of the package's own may.
    if [[ -e "$root$path" && ! -d "$root$path" ]]; then fail "the purge left $path"; fi
done < <(dpkg-deb --fsys-tarfile "$deb" | tar -t)
[[ ! -e "$root/usr/share/doc/pelloran" ]] || fail "the purge left /usr/share/doc/pelloran"

step "done"
echo "PASS"
