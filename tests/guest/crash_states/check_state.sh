#!/bin/sh
# In the guest, for crash_states replay: checks one state a power cut left on a disk image.
# The file system's own check first (its complaints go to the log, flagged FSCK-COMPLAINT: a
# file system that a crash leaves unsound is not the tool's fault), then mounted as the
# operation found it: the run's files each old or new; after a journaled write or an undo cut
# short, undo --write brings every file back to its old bytes.
# Usage: check_state.sh TYPE OPTIONS OPERATION MOUNTPOINT REFERENCE TOOLS IMAGE
#   MOUNTPOINT: where the operations ran (the journal names its files by their paths);
#   REFERENCE: old/ (the folder before the operations) and run-new/ (after the run);
#   TOOLS: the folder holding crash_states and pelloran-cli (see record.sh).
set -u
type=$1 options=$2 operation=$3 mountpoint=$4 reference=$5 tools=$6 image=$7
device=$(losetup -f --show "$image") || exit 2
fsck_output=$(mktemp)
undo_output=$(mktemp)
trap 'umount "$mountpoint" 2>/dev/null; losetup -d "$device"; rm -f "$fsck_output" "$undo_output"' EXIT

complaint() {
    echo "FSCK-COMPLAINT in state ${CRASH_STATE:-?} ($type):"
    sed -n 1,15p "$fsck_output"
}
replay_log() { mount -t "$type" "$device" "$mountpoint" && umount "$mountpoint"; }
# XFS's and btrfs's checks refuse or misread a log not yet replayed: the mount replays it.
case "$type" in
    ext4) e2fsck -fy "$device" >"$fsck_output" 2>&1; [ $? -le 1 ] || complaint ;;
    xfs) replay_log && { xfs_repair -n "$device" >"$fsck_output" 2>&1 || complaint; } ;;
    btrfs) replay_log && { btrfs check --readonly "$device" >"$fsck_output" 2>&1 || complaint; } ;;
    # A desktop mounts a stick as it finds it: the check reports, the image stays as it was.
    vfat) fsck.vfat -n "$device" >"$fsck_output" 2>&1 || complaint ;;
    exfat) fsck.exfat -n "$device" >"$fsck_output" 2>&1 || complaint ;;
esac
mount -t "$type" -o "$options" "$device" "$mountpoint" || { echo "cannot mount"; exit 2; }

as_user() { setpriv --reuid=1000 --regid=1000 --clear-groups env HOME=/nonexistent "$@"; }
undo() {
    as_user "$tools/pelloran-cli" undo --write --undo-dir "$mountpoint/undo" >"$undo_output" 2>&1
    status=$?
    # 0 done, 1 some left as they were (the check says which), 2 nothing to undo: no journal yet.
    [ $status -le 2 ] || { echo "undo --write exited with $status"; return 1; }
}
# What undo said, when the files show it did not do its job.
after_undo() {
    "$tools/crash_states" check old "$folder" "$reference/old" && return 0
    echo "  undo --write said (exit $status):"
    sed -n 's/^/    /; 1,10p' "$undo_output"
    return 1
}
folder=$mountpoint/journaled
case "$operation" in
    run) "$tools/crash_states" check old-or-new "$mountpoint/run" "$reference/old" \
            "$reference/run-new" ;;
    write | undo)
        "$tools/crash_states" check old-or-new "$folder" "$reference/old" "$reference/run-new" &&
            undo && after_undo ;;
esac
