#!/usr/bin/env bash
# pelloran.exe under Wine on Xvfb, used as a person would by window_driver.exe: choose a folder
# on a drive of its own through the chooser's tree, fill both texts, run, read every message,
# then compare the files' bytes. Once with a Chinese locale (code page 936), walking the window
# with the keyboard and listing a folder whose path is past MAX_PATH first (beside a decoy that
# has the name the path would be cut to), and closing it with Esc; once with an English one
# (1252), ending in a folder whose file the program cannot hold twice within its memory limit:
# the fatal box, and exit code -1. Each run keeps an undo journal. Skipped (77) when Xvfb or
# Wine is missing or Wine cannot make its prefix.
# Usage: e2e_test.sh pelloran.exe window_driver.exe
set -uo pipefail

program=$(realpath "$1")
driver=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
command -v Xvfb >/dev/null && command -v wine >/dev/null ||
    { echo "SKIP: Xvfb or Wine is not installed"; exit 77; }

# Makes the prefix when it is new; a prefix that cannot be made means Wine cannot start here.
source "$here/wine_display.sh" p
[[ -d "$WINEPREFIX/dosdevices" ]] || { echo "SKIP: Wine cannot make its prefix here"; exit 77; }

hex() { printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n'; }
gbk() { printf '%s' "$1" | iconv -f UTF-8 -t GBK; }

# A real failed allocation: the program's data may grow to twice the size of this file. What
# it uses itself (some tens of MB) and the file's bytes fit; a second buffer of the file's size,
# which the run takes for the file's reading in GBK, does not.
big_size=$((128 << 20))
data_limit_kib=$((2 * big_size >> 10))

# The run keeps its old bytes in the prefix's own journal, which other tests share: what each
# run adds there is checked and then removed.
journal="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/Pelloran"
journal_before=$(ls "$journal" 2>/dev/null)
[[ -d $journal ]] && journal_was_there=yes || journal_was_there=

status=0
for locale in zh_CN.UTF-8 en_US.UTF-8; do
    echo "== $locale"
    wineserver -k 2>/dev/null
    root="$work/$locale"
    folder="$root/文本"
    mkdir -p "$folder"
    printf '前中文后\n' >"$folder/a.txt"
    gbk $'前中文后\n' >"$folder/b.txt"
    { printf '\xff\xfe'; printf '前中文后\n' | iconv -f UTF-8 -t UTF-16LE; } >"$folder/c.txt"
    printf '\x80' >"$folder/d.txt"
    printf 'no match\n' >"$folder/e.txt"
    # Its message is far wider than the screen unless the box breaks it.
    wide_name=$(printf 'w%.0s' $(seq 200)).txt
    printf '\x80' >"$folder/$wide_name"
    rm -f "$drive_link"
    ln -s "$root" "$drive_link"

    if [[ $locale == zh_CN.UTF-8 ]]; then
        # P:\<200 a>\<80 b> is 284 characters; cut at MAX_PATH it would be the decoy's path.
        long_parent=$(printf 'a%.0s' $(seq 200))
        long_name=$(printf 'b%.0s' $(seq 80))
        long="$root/$long_parent/$long_name"
        decoy="$root/$long_parent/${long_name:0:55}"
        mkdir -p "$long" "$decoy"
        printf 'deep\n' >"$long/deep.txt"
        printf 'other\n' >"$decoy/other.txt"
        driver_options=(--keys --first "$(hex "$long_parent\\$long_name")")
        limit=unlimited
        ending=$'exit: 0\nstatus: 0'
        # Wine's shell cuts the path and cannot parse one past MAX_PATH back: nothing can be
        # checked, so nothing is listed. (A whole path listing deep.txt would be right too.)
        keys_seen="message: 请选择txt所在的文件夹!
message: 无法取得所选文件夹的完整路径
folder: 
"
    else
        big="$root/内存"
        mkdir -p "$big"
        printf '中文\n' >"$big/a.txt"
        truncate -s "$big_size" "$big/b.txt"
        driver_options=()
        fatal_folder=$(hex 内存)
        limit=$data_limit_kib
        ending="folder: P:\\内存
item: a.txt
item: b.txt
fatal: 错误: 内存不足：无法分配 $big_size 字节，程序将退出。
exit: -1
status: 255"
        keys_seen=
    fi
    # The program runs under the limit; the driver, started apart, does not.
    (
        ulimit -d "$limit"
        LANG=$locale LC_ALL=$locale exec "$here/wine_run.sh" "$program"
    ) 2>"$work/program-errors" &
    program_pid=$!
    LANG=$locale LC_ALL=$locale "$here/wine_run.sh" "$driver" "${driver_options[@]}" P: \
        "$(hex 文本)" "$(hex 中文)" "$(hex 汉字)" ${fatal_folder:+"$fatal_folder"} \
        >"$work/seen" 2>"$work/errors"
    driver_status=$?
    program_ended() { ! kill -0 "$program_pid" 2>/dev/null; }
    wait_for 120 program_ended || { echo "the program did not end"; wineserver -k; }
    wait "$program_pid"
    echo "status: $?" >>"$work/seen"
    unset fatal_folder

    cat >"$work/expected" <<EXPECTED
${keys_seen}folder: P:\\文本
item: a.txt
item: b.txt
item: c.txt
item: d.txt
item: e.txt
item: $wide_name
message: P:\\文本\\d.txt编码格式不支持
message: P:\\文本\\$wide_name编码格式不支持
message: 执行完毕
$ending
EXPECTED
    if [[ $driver_status -ne 0 ]] || ! diff -u "$work/expected" <(tr -d '\r' <"$work/seen"); then
        cat "$work/errors" "$work/program-errors"
        status=1
    fi
    for name in a b c; do
        cmp -s "$folder/$name.txt" <(gbk $'前汉字后\n') || { echo "$name.txt not rewritten"; status=1; }
    done
    cmp -s "$folder/d.txt" <(printf '\x80') || { echo "d.txt changed"; status=1; }
    cmp -s "$folder/e.txt" <(printf 'no match\n') || { echo "e.txt changed"; status=1; }
    leftovers=$(find "$folder" -name '.*pelloran-*' | wc -l)
    [[ $leftovers -eq 0 ]] || { echo "temporary files left: $leftovers"; status=1; }
    if [[ -n ${long:-} ]]; then
        cmp -s "$long/deep.txt" <(printf 'deep\n') || { echo "deep.txt changed"; status=1; }
        cmp -s "$decoy/other.txt" <(printf 'other\n') || { echo "other.txt changed"; status=1; }
        unset long
    fi
    if [[ -n ${big:-} ]]; then
        cmp -s "$big/a.txt" <(printf '中文\n') || cmp -s "$big/a.txt" <(gbk $'汉字\n') ||
            { echo "内存/a.txt neither old nor new"; status=1; }
        cmp -s "$big/b.txt" <(head -c "$big_size" /dev/zero) || { echo "内存/b.txt changed"; status=1; }
        unset big
    fi
    added=$(comm -13 <(echo "$journal_before") <(ls "$journal" 2>/dev/null))
    grep -q '\.index$' <<<"$added" || { echo "the run kept no undo journal"; status=1; }
    [[ -n $added ]] && (cd "$journal" && xargs -d '\n' rm -f <<<"$added")
    [[ -n $journal_was_there ]] || rmdir "$journal" 2>/dev/null
done
exit $status
