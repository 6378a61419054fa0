#!/usr/bin/env bash
# Installs on Debian 12 what the purposes named need, and does nothing when all is there.
# Usage: scripts/deps.sh PURPOSE ... [extra package ...]
#   run      build and start the tool (scripts/run.sh)
#   test     build everything and run every test (scripts/test.sh): all of the purposes below
#   windows  cross-build the Windows program and run its tests under Wine
#   package  build the Debian package and run its test in a fresh root
#   guest    the tests that run in a Debian 12 kernel of their own under qemu
#   format   clang-format (scripts/check-format.sh)
#   fuzz     clang and libFuzzer (scripts/fuzz.sh)
# Any other word is a package to install as well. Without a purpose: test.
set -euo pipefail

# What each purpose needs; apt adds what these pull in. A new need goes into the list of the
# purpose it serves (a library the program links: run; a tool only a test uses: test), so that
# each command installs no more than it uses.
needs_run=(
    cmake g++ make
    qt6-base-dev qt6-translations-l10n  # the window, and Qt's own dialogs in Chinese
    fonts-wqy-microhei                  # Chinese captions
    librsvg2-bin                        # renders the icon
    x11-utils                           # xdpyinfo: run.sh tells a missing display in Chinese
)
needs_test=(
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth xdotool x11-xserver-utils openbox strace
    dbus-x11  # so the Xvfb test can see that no session bus is spawned
    attr acl e2fsprogs util-linux
    dosfstools mtools fusefat exfatprogs exfat-fuse ntfs-3g btrfs-progs xfsprogs fuse3  # the file-system matrix
    libcli11-dev bash-completion  # pelloran-cli's argument parser; its completion's test
)
needs_windows=(
    cmake make librsvg2-bin
    g++-mingw-w64-x86-64-posix googletest wine64 wine
    locales  # Wine needs the locale of each code page its tests run under
    libcli11-dev  # pelloran-cli.exe's argument parser (headers only)
    wixl wixl-data msitools  # the installer (scripts/build-msi.sh) and its test under Wine
)
needs_package=(
    dpkg-dev lintian desktop-file-utils appstream mmdebstrap  # the .deb and its test
    fcitx5 fcitx5-pinyin ibus ibus-libpinyin dbus-daemon xclip  # Chinese typed into the .deb's program
)
needs_guest=(qemu-system-x86 busybox-static cpio kmod dmsetup)  # and a kernel, unpacked below
needs_format=(clang-format-14)
needs_fuzz=(clang-14 libclang-rt-14-dev)
# The README's test command runs every suite.
test_includes=(run windows package guest)

purposes=() packages=()
for word in "$@"; do
    case "$word" in
        run | test | windows | package | guest | format | fuzz) purposes+=("$word") ;;
        *) packages+=("$word") ;;
    esac
done
[[ ${#purposes[@]} -gt 0 || ${#packages[@]} -gt 0 ]] || purposes=(test)
for purpose in "${purposes[@]}"; do
    [[ $purpose != test ]] || purposes+=("${test_includes[@]}")
done
for purpose in "${purposes[@]}"; do
    list="needs_${purpose}[@]"
    packages+=("${!list}")
done
wants() { [[ " ${purposes[*]} " == *" $1 "* ]]; }

sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)

# Wine needs the locale of each code page its tests run under (936 and 1252).
generate_locales() {
    local wanted=(zh_CN.UTF-8 en_US.UTF-8) missing_locales=() name
    for name in "${wanted[@]}"; do
        locale -a 2>/dev/null | grep -qix "${name/UTF-8/utf8}" || missing_locales+=("$name")
    done
    [[ ${#missing_locales[@]} -eq 0 ]] && return 0
    for name in "${missing_locales[@]}"; do
        "${sudo_cmd[@]}" sed -i "s/^# *\(${name} UTF-8\)/\1/" /etc/locale.gen
    done
    "${sudo_cmd[@]}" locale-gen
}

# A Debian 12 kernel of the tests' own, started under qemu: its own FAT and exFAT drivers and
# its coarse file times. Unpacked, not installed: the machine's own kernel is left alone.
guest_kernel=/usr/local/lib/pelloran/guest-kernel
guest_kernel_package() {
    apt-cache depends linux-image-amd64 2>/dev/null |
        awk '/Depends: linux-image-[0-9]/ { print $2; exit }'
}
install_guest_kernel() {
    [[ -n $(ls "$guest_kernel"/boot/vmlinuz-* 2>/dev/null) ]] && return 0
    local package download
    download=$(mktemp -d)
    chmod 777 "$download"  # apt downloads as _apt
    package=$(guest_kernel_package)
    echo "Downloading the guest tests' kernel ${package:-(none listed)}"
    if [[ -z "$package" ]] || ! (cd "$download" && apt-get download "$package" 2>/dev/null); then
        # Lists older than the archive name a kernel it no longer has.
        "${sudo_cmd[@]}" apt-get update
        package=$(guest_kernel_package)
        if [[ -z "$package" ]] || ! (cd "$download" && apt-get download "$package"); then
            echo "warning: no Debian 12 kernel to download; the guest tests will be skipped" >&2
            rm -rf "$download"
            return 0
        fi
    fi
    # Unpacked beside its place and moved there whole, so that a broken-off run leaves none.
    "${sudo_cmd[@]}" mkdir -p "$(dirname "$guest_kernel")"
    "${sudo_cmd[@]}" dpkg-deb -x "$download"/*.deb "$download/root"
    "${sudo_cmd[@]}" depmod -b "$download/root" "$(basename "$download"/root/lib/modules/*)"
    "${sudo_cmd[@]}" rm -rf "$guest_kernel"
    "${sudo_cmd[@]}" mv "$download/root" "$guest_kernel"
    rm -rf "$download"
}

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
if [[ ${#missing[@]} -gt 0 ]]; then
    echo "Installing (${purposes[*]:-extra}): ${missing[*]}"
    "${sudo_cmd[@]}" apt-get update
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y \
        --no-install-recommends "${missing[@]}"
fi
if wants windows; then generate_locales; fi
if wants guest; then install_guest_kernel; fi
