#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12; does nothing when all is there.
# Usage: scripts/deps.sh [extra package ...]
set -euo pipefail

packages=(
    cmake g++ make pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev
    qt6-base-dev qt6-translations-l10n
    fonts-wqy-microhei
    xvfb xauth xdotool x11-utils x11-xserver-utils openbox strace
    dbus-x11  # so the Xvfb test can see that no session bus is spawned
    attr acl e2fsprogs util-linux
    g++-mingw-w64-x86-64-posix googletest wine64 wine locales  # the Windows build under Wine
    dosfstools mtools fusefat exfatprogs exfat-fuse ntfs-3g btrfs-progs xfsprogs fuse3  # the file-system matrix
    librsvg2-bin                                              # renders the icon
    dpkg-dev lintian desktop-file-utils appstream mmdebstrap  # the .deb and its test
    fcitx5 fcitx5-pinyin ibus ibus-libpinyin dbus-daemon xclip  # Chinese typed into the .deb's program
    qemu-system-x86 busybox-static cpio kmod  # the guest kernel's tests (tests/guest)
    libcli11-dev bash-completion  # pelloran-cli's argument parser; its completion's test
    "$@"
)

# Wine needs the locale of each code page its tests run under (936 and 1252).
generate_locales() {
    local wanted=(zh_CN.UTF-8 en_US.UTF-8) missing_locales=() name
    for name in "${wanted[@]}"; do
        locale -a 2>/dev/null | grep -qix "${name/UTF-8/utf8}" || missing_locales+=("$name")
    done
    [[ ${#missing_locales[@]} -eq 0 ]] && return 0
    local sudo_cmd=()
    [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
    for name in "${missing_locales[@]}"; do
        "${sudo_cmd[@]}" sed -i "s/^# *\(${name} UTF-8\)/\1/" /etc/locale.gen
    done
    "${sudo_cmd[@]}" locale-gen >/dev/null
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
    local sudo_cmd=() package download
    [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
    download=$(mktemp -d)
    chmod 777 "$download"  # apt downloads as _apt
    package=$(guest_kernel_package)
    if [[ -z "$package" ]] || ! (cd "$download" && apt-get download -qq "$package" 2>/dev/null); then
        # Lists older than the archive name a kernel it no longer has.
        "${sudo_cmd[@]}" apt-get update -qq
        package=$(guest_kernel_package)
        if [[ -z "$package" ]] || ! (cd "$download" && apt-get download -qq "$package"); then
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
if [[ ${#missing[@]} -eq 0 ]]; then
    generate_locales
    install_guest_kernel
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
generate_locales
install_guest_kernel
