#!/bin/sh
# In the guest: runs COMMAND once on each file system a folder of text files may be on here,
# with TMPDIR on it: tmpfs, ext4 as Debian makes it, and FAT as a desktop mounts a stick.
# Exits non-zero when any run did.
# Usage: on_each_file_system.sh COMMAND [ARGUMENT ...]
set -u
images=$(mktemp -d)
failed=0
for type in tmpfs ext4 vfat; do
    folder="$images/$type"
    mkdir "$folder"
    case "$type" in
        tmpfs) mount -t tmpfs tmpfs "$folder" ;;
        ext4)
            truncate -s 64M "$images/ext4.img" && mkfs.ext4 -q "$images/ext4.img" &&
                mount -o loop "$images/ext4.img" "$folder" ;;
        vfat)
            truncate -s 64M "$images/vfat.img" && mkfs.vfat -F 32 "$images/vfat.img" >/dev/null &&
                mount -o loop,uid=1000,gid=1000,shortname=mixed,utf8=1,showexec,flush \
                    "$images/vfat.img" "$folder" ;;
    esac || { echo "cannot mount $type"; failed=1; continue; }
    echo "== on $type =="
    TMPDIR=$folder "$@" || failed=1
    umount "$folder"
done
exit $failed
