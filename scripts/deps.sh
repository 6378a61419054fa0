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
    attr acl e2fsprogs util-linux
    dosfstools mtools fusefat exfatprogs exfat-fuse ntfs-3g btrfs-progs xfsprogs fuse3  # the file-system matrix
    librsvg2-bin                                              # renders the icon
    dpkg-dev lintian desktop-file-utils appstream mmdebstrap  # the .deb and its test
    fcitx5 fcitx5-pinyin ibus ibus-libpinyin dbus-daemon xclip  # Chinese typed into the .deb's program
    "$@"
)

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
