#!/bin/sh
# In the guest: records, block by block, what three operations send to the disk, then checks
# the states a power cut during each can leave (crash_states replay, check_state.sh).
# For each file system: the image is made and filled (two copies of the mixed folder: run/ and
# journaled/, an undo folder), then put behind a dm-log-writes device that logs every write to
# a second disk, and mounted; marks in the log frame
#   run    pelloran-cli --write --no-undo over run/
#   write  pelloran-cli --write over journaled/, its journal on the same disk
#   undo   pelloran-cli undo --write of that write
# Usage: record.sh BOUNDED|FULL|SELFTEST CRASH_STATES PELLORAN_CLI BROKEN_WRITER [TYPE ...]
#   BOUNDED checks a sample of each operation's states (CI), FULL every one of them, SELFTEST
#   runs the two broken writers (broken_writer.cpp) and fails unless both show violations.
# Exits 1 on a violation (or, for SELFTEST, a broken writer without one), 2 when it cannot run.
set -u
mode=$1 crash_states=$2 cli=$3 broken=$4
shift 4
here=$(cd "$(dirname "$0")" && pwd)
kernel=$(sed -n 's/.*pelloran\.kernel=\([^ ]*\).*/\1/p' /proc/cmdline)
modprobe -d "$kernel" -a dm-mod dm-log-writes xfs btrfs || exit 2
dmesg -n 1  # the kernel's notes on the test images would drown the results
dmsetup version >/dev/null 2>&1 || { echo "no dmsetup"; exit 2; }

work=$(mktemp -d)
# The tools, where the desktop user the operations run as can reach them.
tools=$work/tools
mkdir -m 755 "$tools"
cp "$crash_states" "$tools/crash_states" && cp "$cli" "$tools/pelloran-cli" &&
    cp "$broken" "$tools/broken_writer.so" || exit 2
chmod 755 "$tools"/*
chmod 755 "$work"
failed=0

# Subsets per stretch between flushes, and states checked per operation (0: all). A random
# subset drops a given write and keeps a given later one with a chance of 1/4: 16 subsets
# miss such a pair once in a hundred stretches, and a fault of the tool's repeats over every
# file of a batch. Under emulation a state takes 3 s (ext4) to 13 s (btrfs) to check: the
# bounded run takes 3 of each operation's states (its end and two others), which the seed,
# new each day unless PELLORAN_CRASH_SEED says otherwise, picks anew. PELLORAN_CRASH_LIMIT sets
# the number of states per operation, PELLORAN_CRASH_KIND keeps one kind (flush, prefix, subset)
# and PELLORAN_CRASH_OPERATIONS the operations (run write undo).
case "$mode" in
    BOUNDED) subsets=4 limit=3 ;;
    FULL) subsets=16 limit=0 ;;
    SELFTEST) subsets=4 limit=6 ;;
    *) echo "unknown mode $mode"; exit 2 ;;
esac
limit=${PELLORAN_CRASH_LIMIT:-$limit}
seed=${PELLORAN_CRASH_SEED:-$(date +%Y%j)}
echo "seed $seed (PELLORAN_CRASH_SEED)"

options_of() {
    case "$1" in
        ext4) echo defaults ;;
        ext4-desktop) echo nosuid,nodev,relatime,errors=remount-ro ;;
        ext4-noauto) echo noauto_da_alloc ;;
        vfat) echo uid=1000,gid=1000,shortname=mixed,utf8=1,showexec,flush ;;
        exfat) echo uid=1000,gid=1000,iocharset=utf8,errors=remount-ro ;;
        *) echo defaults ;;
    esac
}

make_fs() {  # TYPE DEVICE
    case "$1" in
        ext4) mkfs.ext4 -q "$2" ;;
        # Smaller than XFS's usual floor: this is a test image, not a disk to keep.
        xfs) TEST_DIR=1 TEST_DEV=1 QA_CHECK_FS=1 mkfs.xfs -q -f "$2" ;;
        btrfs) mkfs.btrfs -q -f "$2" >/dev/null ;;
        vfat) mkfs.vfat -F 32 "$2" >/dev/null ;;
        exfat) mkfs.exfat "$2" >/dev/null ;;
    esac
}

as_user() { setpriv --reuid=1000 --regid=1000 --clear-groups env HOME=/nonexistent "$@"; }

# record VARIANT WRITER: leaves $dir/start.img, $dir/log.img and $dir/reference.
record() {
    variant=$1 writer=$2
    type=${variant%%-*}
    options=$(options_of "$variant")
    dir=$work/$variant-$writer
    mkdir -p "$dir/reference" "$dir/mnt"
    size=128M
    [ "$type" = btrfs ] && size=160M
    truncate -s "$size" "$dir/data.img" && truncate -s 512M "$dir/log.img" || return 2
    data=$(losetup -f --show "$dir/data.img") && log=$(losetup -f --show "$dir/log.img") || return 2
    make_fs "$type" "$data" || return 2
    mount -t "$type" -o "$options" "$data" "$dir/mnt" || return 2
    for folder in run journaled; do
        "$tools/crash_states" fixture "$dir/mnt/$folder" || return 2
    done
    mkdir -m 700 "$dir/mnt/undo"
    chown -R 1000:1000 "$dir/mnt" 2>/dev/null
    # The reference as this file system shows it (FAT keeps no modes of its own).
    cp -rp "$dir/mnt/run" "$dir/reference/old" || return 2
    umount "$dir/mnt" || return 2
    cp --sparse=always "$dir/data.img" "$dir/start.img" || return 2

    name=pelloran-log-$$
    sectors=$(blockdev --getsz "$data")
    dmsetup create --noudevsync "$name" --table "0 $sectors log-writes $data $log" || return 2
    mapped=$(readlink -f "/dev/mapper/$name")
    [ -b "$mapped" ] || mapped=/dev/$(ls /sys/block/*/dm/name | while read -r f; do
        [ "$(cat "$f")" = "$name" ] && basename "$(dirname "$(dirname "$f")")"; done)
    mark() { sync; dmsetup message "$name" 0 mark "$1"; }
    mount -t "$type" -o "$options" "$mapped" "$dir/mnt" || return 2
    journal=
    [ "$writer" = journal ] && journal=$dir/mnt/undo
    export PELLORAN_BROKEN_WRITER=$writer PELLORAN_BROKEN_JOURNAL=$journal
    preload=
    [ "$writer" = sound ] || preload=$tools/broken_writer.so
    cli_run() { as_user env LD_PRELOAD="$preload" "$tools/pelloran-cli" "$@" >/dev/null 2>&1; }
    mark run-start
    cli_run --write --no-undo 中文 英文 "$dir/mnt/run"
    echo "run exited with $?"
    mark run-end
    cp -rp "$dir/mnt/run" "$dir/reference/run-new"
    mark write-start
    cli_run --write --undo-dir "$dir/mnt/undo" 中文 英文 "$dir/mnt/journaled"
    echo "write exited with $?"
    mark write-end
    mark undo-start
    cli_run undo --write --undo-dir "$dir/mnt/undo"
    echo "undo exited with $?"
    mark undo-end
    unset PELLORAN_BROKEN_WRITER PELLORAN_BROKEN_JOURNAL
    umount "$dir/mnt"
    dmsetup remove --noudevsync "$name"
    losetup -d "$data" "$log"
    rm -f "$dir/data.img"
    return 0
}

# replay VARIANT WRITER OPERATION: prints the summary line, returns its status.
replay() {
    dir=$work/$1-$2
    type=${1%%-*}
    # FAT and exFAT keep no journal: a rename is several directory writes, and a cut between
    # them loses the name whatever a program does (exFAT, a disk writing in order: two names
    # gone in 3 states). There only the states at a flush are checked, where every rename
    # before it is whole.
    kind=${PELLORAN_CRASH_KIND:-}
    case "$type" in vfat | exfat) kind=${kind:-flush} ;; esac
    "$tools/crash_states" replay "$dir/log.img" "$dir/start.img" "$dir" "$3-start" "$3-end" \
        --subsets "$subsets" --limit "$limit" --seed "$seed" ${kind:+--kind "$kind"} -- \
        "$here/check_state.sh" "$type" "$(options_of "$1")" "$3" "$dir/mnt" "$dir/reference" \
        "$tools" \
        >"$dir/replay.out"
    status=$?
    grep -v '^state ' "$dir/replay.out"
    return $status
}

if [ "$mode" = SELFTEST ]; then
    # ext4 without its heuristic that flushes a file renamed over another (auto_da_alloc),
    # which would hide the first fault.
    for writer in data journal; do
        record ext4-noauto "$writer" || { echo "cannot record"; exit 2; }
        operation=run
        [ "$writer" = journal ] && operation=write
        replay ext4-noauto "$writer" "$operation"
        case $? in
            1) echo "SELFTEST: the $writer writer's faults were found" ;;
            0) echo "SELFTEST FAILED: no violation found for the $writer writer"; failed=1 ;;
            *) echo "SELFTEST FAILED: cannot check the $writer writer"; failed=1 ;;
        esac
        rm -rf "${work:?}/ext4-noauto-$writer"
    done
    exit $failed
fi

# A desktop's ext4 options change nothing of the order of writes: the full run alone has it.
if [ $# -eq 0 ]; then
    set -- ext4 xfs btrfs vfat exfat
    [ "$mode" = FULL ] && set -- ext4 ext4-desktop xfs btrfs vfat exfat
fi
for variant in "$@"; do
    echo "== $variant =="
    record "$variant" sound || { echo "cannot record on $variant"; failed=1; continue; }
    for operation in ${PELLORAN_CRASH_OPERATIONS:-run write undo}; do
        replay "$variant" sound "$operation" || failed=1
    done
    rm -rf "${work:?}/$variant-sound"
done
exit $failed
