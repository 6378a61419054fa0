#!/usr/bin/env bash
# pelloran-cli.exe under Wine in code pages 936 and 1252: Chinese arguments give the records
# they give on Linux, --json is UTF-8 whatever the code page, redirected text is in the
# console's code page, --write leaves the bytes the Linux build leaves, and Ctrl-C mid-write
# stops between files with exit 130. In code page 936: file lists as cmd and PowerShell save
# them, -r beside a link out of the folder and a loop, folders as cmd quotes them.
# Usage: cli_test.sh pelloran-cli.exe
set -euo pipefail

cli=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
wine_run=$(cd "$(dirname "$0")" && pwd)/wine_run.sh
export PELLORAN_WINE_BUILD_DIR=${PELLORAN_WINE_BUILD_DIR:-$(cd "$(dirname "$cli")/.." && pwd)}
scratch=$(mktemp -d)
# The prefix wine_run.sh starts the program in.
prefix_of() {
    local dir=$PELLORAN_WINE_BUILD_DIR
    while [[ "$dir" != / && ! -f "$dir/CMakeCache.txt" ]]; do dir=$(dirname "$dir"); done
    [[ "$dir" == / ]] && dir=$(dirname "$cli")
    printf '%s' "${WINEPREFIX:-$dir/wine-prefix}"
}
prefix=$(prefix_of)
# Wine shows /tmp as a folder everyone may rename things in (it has no sticky bit), so a
# journal lives on drive C: of the prefix, under a name of this run's own.
journal_root="C:\\${scratch##*/}"
trap 'rm -rf "$scratch" "$prefix/drive_c/${scratch##*/}"' EXIT

# What the Linux build prints for the corpus below, paths made relative.
expected='{"path":"./a.txt","action":"would-write","reading":"utf-8","replacements":1}
{"path":"./bom.txt","action":"would-write","reading":"utf-8","replacements":1}
{"path":"./euro.txt","action":"unsupported","reading":null,"replacements":0,"refusal":"unholdable","unholdable":{"reading":"utf-8","code_point":"U+20AC","line":1,"column":4,"byte_order_mark":false}}
{"path":"./gbk.txt","action":"would-write","reading":"gbk","replacements":2}
{"path":"./u16.txt","action":"would-write","reading":"utf-16le","replacements":1}
{"path":"./中文名.txt","action":"would-convert","reading":"utf-8","replacements":0}
{"summary":true,"mode":"preview","files":6,"would_write":4,"would_convert":1,"unchanged":0,"replacements":5,"unsupported":1,"failed":0,"interrupted":false}'

fail() {
    echo "FAIL ($1): $2" >&2
    exit 1
}

for setting in zh_CN.UTF-8:936 en_US.UTF-8:1252; do
    locale=${setting%%:*}
    page=${setting##*:}
    work="$scratch/$page"
    mkdir -p "$work"
    printf '中文abc\n' >"$work/a.txt"
    printf '\xef\xbb\xbf中文' >"$work/bom.txt"  # read without its mark
    printf '中文 €5' >"$work/euro.txt"
    printf '\xd6\xd0\xce\xc4 \xd6\xd0\xce\xc4' >"$work/gbk.txt"
    printf '\xff\xfe-N\x87e' >"$work/u16.txt"  # 中文 in UTF-16LE behind its mark
    printf '英文' >"$work/中文名.txt"

    status=0
    json=$(cd "$work" && LANG=$locale LC_ALL=$locale "$wine_run" "$cli" --json 中文 英文 .) ||
        status=$?
    [[ $status -eq 1 ]] || fail "$page" "--json exit $status, not 1"
    # Windows joins with a backslash; the records are otherwise the same.
    json=$(printf '%s\n' "$json" | tr -d '\r' | sed 's/\.\\\\/.\//')
    [[ "$json" == "$expected" ]] || fail "$page" "--json gave:
$json"

    (cd "$work" && LANG=$locale LC_ALL=$locale "$wine_run" "$cli" 中文 英文 . >"$scratch/text-$page" 2>&1) ||
        true
    grep -q 'would-write' "$scratch/text-$page" ||
        fail "$page" "no would-write in the text output:
$(iconv -f "CP$page" -t UTF-8 -c "$scratch/text-$page")"
    grep -q $'\r$' "$scratch/text-$page" || fail "$page" "redirected text ends its lines in LF alone"
    if [[ $page == 936 ]]; then
        iconv -f GBK -t UTF-8 "$scratch/text-$page" | grep -q '编码格式不支持' ||
            fail "$page" "redirected text is not GBK"
    else
        # No code page of 1252's locale holds Chinese: what it cannot hold is not UTF-8 either.
        ! grep -q '编码格式不支持' "$scratch/text-$page" || fail "$page" "redirected text is UTF-8"
    fi

    (cd "$work" && LANG=$locale LC_ALL=$locale "$wine_run" "$cli" --write -q 中文 英文 .) >/dev/null ||
        true
    [[ $(od -An -tx1 "$work/a.txt" | tr -d ' \n') == "d3a2cec46162630a" ]] ||
        fail "$page" "a.txt after --write: $(od -An -tx1 "$work/a.txt")"
    [[ $(od -An -tx1 "$work/u16.txt" | tr -d ' \n') == "d3a2cec4" ]] ||
        fail "$page" "u16.txt after --write: $(od -An -tx1 "$work/u16.txt")"
    [[ $(od -An -tx1 "$work/中文名.txt" | tr -d ' \n') == "d3a2cec4" ]] ||
        fail "$page" "中文名.txt after --write: $(od -An -tx1 "$work/中文名.txt")"
    echo "code page $page: as on Linux"
done

# Ctrl-C in the middle of a write: Wine hands SIGINT to the console handler as Ctrl-C. Every
# file keeps its old or its new bytes, the records printed say which, and the exit is 130.
stop="$scratch/stop"
mkdir -p "$stop"
for ((i = 0; i < 3000; i++)); do printf '中文 old' >"$stop/f$i.txt"; done
mkfifo "$scratch/report"
(
    code=0
    cd "$stop"
    LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 "$wine_run" "$cli" --write --no-undo --json 中文 英文 . \
        >"$scratch/report" || code=$?
    echo $code >"$scratch/status"
) &
exec 3<"$scratch/report"
# The first record comes once the first batch is in place, far from the last of 3000 files.
IFS= read -r first <&3 || fail stop "no record before the end"
program=$(pgrep -f -- "$cli --write --no-undo --json" || true)
[[ -n $program ]] || fail stop "pelloran-cli.exe not found to interrupt"
kill -INT $program
{ printf '%s\n' "$first"; cat <&3; } | tr -d '\r' >"$scratch/stop.json"
exec 3<&-
wait
[[ $(cat "$scratch/status") == 130 ]] || fail stop "exit $(cat "$scratch/status"), not 130"
grep -q '"summary":true.*"interrupted":true' "$scratch/stop.json" ||
    fail stop "no interrupted summary: $(tail -1 "$scratch/stop.json")"
declare -A reported
while IFS= read -r name; do reported[$name]=1; done < <(
    sed -n 's/^{"path":"\.\\\\\(f[0-9]*\.txt\)","action":"written".*/\1/p' "$scratch/stop.json")
written=0
old=$'\xe4\xb8\xad\xe6\x96\x87 old' new=$'\xd3\xa2\xce\xc4 old'
for ((i = 0; i < 3000; i++)); do
    bytes=
    LC_ALL=C IFS= read -r -d '' bytes <"$stop/f$i.txt" || true
    if [[ -n ${reported[f$i.txt]:-} ]]; then
        [[ $bytes == "$new" ]] || fail stop "f$i.txt, reported written, holds other bytes"
        written=$((written + 1))
    else
        [[ $bytes == "$old" ]] || fail stop "f$i.txt, not reported written, holds other bytes"
    fi
done
((written > 0 && written < 3000)) || fail stop "$written files written"
echo "Ctrl-C after $written of 3000 files: every file old or new, as reported"

# In code page 936, as a Chinese Windows user runs it.
zh() { LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 "$wine_run" "$cli" "$@"; }
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
put() { mkdir -p "$(dirname "$1")" && printf '%s' "$2" >"$1"; }  # a file and its folders

# A list made in cmd is GBK, and 茅 in GBK is é in UTF-8: the list never writes é.txt. With
# only 茅.txt there the list is GBK; with both, that name is refused as ambiguous.
lists="$scratch/lists"
put "$lists/茅.txt" x
put "$lists/é.txt" x
put "$lists/梅.txt" x
printf '\xc3\xa9.txt\r\n\xc3\xb7.txt\r\n' >"$lists/gbk.list" # 茅.txt, 梅.txt
status=0
(cd "$lists" && zh --write --no-undo --files-from gbk.list x y) >"$scratch/lists.out" || status=$?
[[ $status -eq 1 ]] || fail list "an ambiguous name: exit $status, not 1"
[[ $(cat "$lists/é.txt") == x && $(cat "$lists/茅.txt") == x ]] ||
    fail list "a name read two ways was written"
[[ $(cat "$lists/梅.txt") == y ]] || fail list "梅.txt, listed in GBK, not written"
iconv -f GBK -t UTF-8 "$scratch/lists.out" | grep -q '文件列表的编码无法确定' ||
    fail list "no reason for the ambiguous name: $(iconv -f GBK -t UTF-8 -c "$scratch/lists.out")"
rm "$lists/é.txt"
(cd "$lists" && zh --write --no-undo -q --files-from gbk.list x y) ||
    fail list "the GBK list with only its own files there was not done"
[[ $(cat "$lists/茅.txt") == y ]] || fail list "茅.txt, listed in GBK, not written"
# PowerShell 5.1's `>`: UTF-16LE behind its mark.
printf 'z' >"$lists/茅.txt"
printf '\xff\xfe\x05\x83.\x00t\x00x\x00t\x00\r\x00\n\x00' >"$lists/utf16.list"
(cd "$lists" && zh --write --no-undo -q --files-from utf16.list z w) ||
    fail list "the UTF-16 list was not done"
[[ $(cat "$lists/茅.txt") == w ]] || fail list "茅.txt, listed in UTF-16, not written"
echo "file lists: GBK, UTF-16 and an ambiguous name as a Windows user saves them"

# Names GBK cannot hold (nor code page 936: ñ): opened by their own names and written, each
# its own file, escaped in GBK text; a journaled run over them is undone byte for byte.
names="$scratch/names"
put "$names/😀.txt" x0
put "$names/😁.txt" x1
put "$names/ñ.txt" x2
(cd "$names" && zh x y .) >"$scratch/names.txt" || fail names "the preview failed"
grep -q 'u{1F600}.txt' "$scratch/names.txt" && grep -q 'u{1F601}.txt' "$scratch/names.txt" &&
    grep -q 'u{F1}.txt' "$scratch/names.txt" ||
    fail names "no escapes in the text: $(iconv -f GBK -t UTF-8 -c "$scratch/names.txt")"
(cd "$names" && zh --write --json --undo-dir "$journal_root\\撤销记录" x y .) >"$scratch/names.json" ||
    fail names "the write failed: $(cat "$scratch/names.json")"
for name in 😀 😁 ñ; do
    grep -qF "\"path\":\".\\\\$name.txt\",\"action\":\"written\"" "$scratch/names.json" ||
        fail names "$name.txt: $(cat "$scratch/names.json")"
done
[[ $(cat "$names/😀.txt") == y0 && $(cat "$names/😁.txt") == y1 && $(cat "$names/ñ.txt") == y2 ]] ||
    fail names "not each file written with its own bytes"
(cd "$names" && zh undo --write --undo-dir "$journal_root\\撤销记录") >"$scratch/names.undo" ||
    fail names "the undo failed: $(iconv -f GBK -t UTF-8 -c "$scratch/names.undo")"
[[ $(cat "$names/😀.txt") == x0 && $(cat "$names/😁.txt") == x1 && $(cat "$names/ñ.txt") == x2 ]] ||
    fail names "the undo did not put back each file's bytes"
echo "names GBK cannot hold: written by their own names, escaped in GBK text, undone"

# -r never follows a link out of the folder given, and a loop ends.
tree="$scratch/tree"
put "$tree/in/sub/a.txt" x
put "$scratch/outside/o.txt" x
ln -s "$scratch/outside" "$tree/in/out"
ln -s .. "$tree/in/sub/loop"
status=0
timeout 120 env LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 "$wine_run" "$cli" -r --write --no-undo --json \
    x y "$(windows_path "$tree/in")" >"$scratch/tree.json" || status=$?
[[ $status -eq 0 ]] || fail links "exit $status: $(cat "$scratch/tree.json")"
[[ $(cat "$scratch/outside/o.txt") == x ]] || fail links "a file out of the folder was written"
[[ $(cat "$tree/in/sub/a.txt") == y ]] || fail links "sub\\a.txt not written"
[[ $(grep -c '"action"' "$scratch/tree.json") -eq 1 ]] ||
    fail links "not one record: $(cat "$scratch/tree.json")"
echo "-r: a link out of the folder and a loop are passed over"

# Folders as cmd hands them over: "...\My 文件 夹\" arrives with a quote for its last
# backslash, and a folder after it is glued on; a drive's root and "P:" alone.
quoted="$scratch/My 文件 夹"
put "$quoted/q.txt" x
put "$scratch/other/r.txt" y
zh --write --no-undo -q x y "$(windows_path "$quoted")\"" ||
    fail quoting "a folder with a quote for its trailing backslash was refused"
zh --write --no-undo -q y z "$(windows_path "$quoted")\" $(windows_path "$scratch/other")" ||
    fail quoting "a quoted folder with another glued on was refused"
[[ $(cat "$quoted/q.txt") == z && $(cat "$scratch/other/r.txt") == z ]] ||
    fail quoting "the quoted folders were not both written"
# A drive letter of this test's own, mapped onto a folder.
drive="$scratch/drive"
put "$drive/one.txt" x
letter=
for candidate in p q r s t u v w; do
    if [[ ! -e "$prefix/dosdevices/$candidate:" ]]; then
        ln -s "$drive" "$prefix/dosdevices/$candidate:" && letter=$candidate
        break
    fi
done
if [[ -n $letter ]]; then
    trap 'rm -f "$prefix/dosdevices/$letter:"; rm -rf "$scratch" "$prefix/drive_c/${scratch##*/}"' EXIT
    root=$(zh --json x y "$letter:\\" | tr -d '\r')
    [[ $root == *"\"path\":\"$letter:\\\\one.txt\""* ]] || fail drive "the root's file: $root"
    root=$(zh --json x y "$letter:\"" | tr -d '\r')
    [[ $root == *"\"path\":\"$letter:\\\\one.txt\""* ]] || fail drive "\"$letter:\\\": $root"
    current=$(zh --json x y "$letter:" | tr -d '\r')
    [[ $current == *"\"path\":\"$letter:one.txt\""* ]] || fail drive "$letter: alone: $current"
    echo "folders as cmd quotes them, drive roots"
else
    echo "folders as cmd quotes them; no free drive letter in $prefix for the drive roots"
fi
