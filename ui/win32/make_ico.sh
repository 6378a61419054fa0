#!/usr/bin/env bash
# Packs PNG pictures into one Windows .ico file (each entry a PNG, as Windows Vista and later
# read them; a size of 256 is written as 0, as the format wants). Usage:
# make_ico.sh OUTPUT.ico SIZE:PICTURE.png ...
set -euo pipefail
out=$1
shift
le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $(($1 >> 16 & 65535)); }
{
    le16 0
    le16 1
    le16 $#
    offset=$((6 + 16 * $#))
    for entry in "$@"; do
        size=${entry%%:*}
        png=${entry#*:}
        length=$(stat -c %s "$png")
        printf "\\x$(printf %02x $((size & 255)))\\x$(printf %02x $((size & 255)))\\x00\\x00"
        le16 1
        le16 32
        le32 "$length"
        le32 "$offset"
        offset=$((offset + length))
    done
    for entry in "$@"; do cat "${entry#*:}"; done
} >"$out"
