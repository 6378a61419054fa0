#!/usr/bin/env bash
# Starts a Debian 12 kernel of the tests' own under qemu (software emulation: no KVM here), with
# the host's files as its root, read-only, and runs JOB (a shell script on the host) in it as
# root. The console goes to standard output and ends with "PELLORAN-GUEST-STATUS=<status>".
# The kernel gives the tests what this machine's kernel lacks: its own FAT and exFAT drivers,
# and file times as coarse as those of a stock Debian 12.
#
# Usage: guest.sh [--disk IMAGE] [--scratch MB] [--memory MB] [--share DIR] JOB
#        guest.sh --check: exits 0 when there is a guest to start
#   --disk IMAGE: a raw image the guest sees as /dev/vda; killing qemu loses what the guest
#   had not yet written to it, as a power cut does.
#   --scratch MB: /tmp on a disk of that size (sparse on the host) rather than in memory.
#   --share DIR: DIR seen at its own path in the guest, read-only, even where the guest mounts
#   a folder of its own (/tmp, /run, /dev). The checkout and the current folder always are, so
#   that a checkout or build under /tmp runs as well as one anywhere else.
# Exits 77 when no guest kernel or qemu is installed (scripts/deps.sh installs both).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kernel_dir=${PELLORAN_GUEST_KERNEL:-/usr/local/lib/pelloran/guest-kernel}

disk=() scratch= memory=1024 wanted_shares=("$(cd "$here/../.." && pwd -P)" "$(pwd -P)" "$kernel_dir")
while [[ $# -gt 1 ]]; do
    case "$1" in
        --disk) disk=(-drive "file=$2,format=raw,if=virtio,cache=writeback"); shift 2 ;;
        --scratch) scratch=$2; shift 2 ;;
        --memory) memory=$2; shift 2 ;;
        --share) wanted_shares+=("$(realpath "$2")"); shift 2 ;;
        *) break ;;
    esac
done

vmlinuz=$(ls "$kernel_dir"/boot/vmlinuz-* 2>/dev/null | head -n 1 || true)
if [[ -z "$vmlinuz" ]] || ! command -v qemu-system-x86_64 >/dev/null || [[ ! -x /bin/busybox ]]; then
    echo "SKIP: no guest kernel in $kernel_dir, or no qemu-system-x86_64 or busybox" \
         "(scripts/deps.sh test installs them)" >&2
    exit 77
fi
[[ "$1" != --check ]] || exit 0
job=$(realpath "$1")
release=${vmlinuz##*/vmlinuz-}
modules="$kernel_dir/lib/modules/$release"

# The initial file system: busybox, this init, and the modules that reach the host's files.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/root"/{bin,proc,sys,dev,host,modules}
cp /bin/busybox "$work/root/bin/busybox"
cp "$here/init" "$work/root/init"
cp "$job" "$work/root/job.sh"
for wanted in virtio_pci virtio_blk 9pnet_virtio 9p; do
    modprobe -d "$kernel_dir" -S "$release" --show-depends "$wanted"
done | awk '$1 == "insmod" && !seen[$2]++ { print $2 }' | while read -r path; do
    cp "$path" "$work/root/modules/"
    echo "${path##*/}" >>"$work/root/modules/order"
done
# The folders the guest hides behind mounts of its own, each given as a share of its own; one
# inside another needs no share.
shares=()
while IFS= read -r folder; do
    case "$folder" in /tmp | /tmp/* | /run | /run/* | /dev | /dev/*) ;; *) continue ;; esac
    for shared in "${shares[@]}"; do
        [[ "$folder" == "$shared" || "$folder" == "$shared"/* ]] && continue 2
    done
    shares+=("$folder")
done < <(printf '%s\n' "${wanted_shares[@]}" | LC_ALL=C sort)
# One line a share, "tag path": the initial file system carries the list, so no path has to
# survive the kernel's command line. Commas are doubled for qemu's option parser.
share_options=security_model=none,readonly=on,multidevs=remap
virtfs=(-virtfs "local,path=/,mount_tag=host,$share_options")
for i in "${!shares[@]}"; do
    printf 'share%d %s\n' "$i" "${shares[$i]}" >>"$work/root/shares"
    virtfs+=(-virtfs "local,path=${shares[$i]//,/,,},mount_tag=share$i,$share_options")
done
(cd "$work/root" && find . | cpio -o -H newc --quiet) >"$work/initrd"
if [[ -n "$scratch" ]]; then
    truncate -s "${scratch}M" "$work/scratch"
    disk+=(-drive "file=$work/scratch,format=raw,if=none,id=scratch,cache=unsafe"
           -device "virtio-blk-pci,drive=scratch,serial=pelloran-scratch")
fi

# A TERM to this script cuts the guest's power: qemu is killed, and what the guest had not yet
# written to its disk is lost.
qemu-system-x86_64 -accel tcg -m "$memory" -smp 1 -nographic -no-reboot -net none \
    -kernel "$vmlinuz" -initrd "$work/initrd" \
    -append "console=ttyS0 quiet panic=-1 pelloran.kernel=$kernel_dir" \
    "${virtfs[@]}" "${disk[@]}" </dev/null &
qemu=$!
trap 'kill -KILL "$qemu" 2>/dev/null' TERM
status=0
wait "$qemu" || status=$?
# A TERM ends the first wait early; this one waits for qemu to be gone.
[[ $status -le 128 ]] || wait "$qemu" 2>/dev/null || true
exit "$status"
