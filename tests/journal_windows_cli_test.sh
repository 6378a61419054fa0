#!/usr/bin/env bash
# pelloran-cli.exe under Wine (code page 936): a write with its journal in a Chinese folder, over
# a Chinese folder, then its undo byte for byte, and a second undo that restores nothing.
# Usage: journal_windows_cli_test.sh pelloran-cli.exe
set -euo pipefail

cli=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
wine_run=$(cd "$(dirname "$0")" && pwd)/windows/wine_run.sh
export PELLORAN_WINE_BUILD_DIR=${PELLORAN_WINE_BUILD_DIR:-$(cd "$(dirname "$cli")/.." && pwd)}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8

fail() {
    echo "FAIL: $1" >&2
    exit 1
}
cli() { (cd "$scratch" && "$wine_run" "$cli" "$@") | tr -d '\r'; }

mkdir "$scratch/中文文件夹"
printf '中文abc\n' >"$scratch/中文文件夹/a.txt"
printf '\xd6\xd0\xce\xc4 gbk' >"$scratch/中文文件夹/gbk.txt"
printf '旧的中文' >"$scratch/中文文件夹/名字.txt"
cp -a "$scratch/中文文件夹" "$scratch/before"

cli --write -q --undo-dir 撤销记录 中文 英文 中文文件夹 >/dev/null || fail "the write failed"
cmp -s "$scratch/中文文件夹/a.txt" "$scratch/before/a.txt" && fail "nothing was written"
runs=$(cli runs --json --undo-dir 撤销记录)
[[ $runs == *'"files":3'* && $runs == *'"search":"中文"'* ]] || fail "runs gave: $runs"

undo=$(cli undo --write --json --undo-dir 撤销记录) || fail "undo gave: $undo"
[[ $undo == *'"restored":3'* ]] || fail "undo gave: $undo"
diff -r "$scratch/before" "$scratch/中文文件夹" || fail "the files are not as before"

again=$(cli undo --write --json --undo-dir 撤销记录) || fail "a second undo gave: $again"
[[ $again == *'"restored":0,"already_old":3'* ]] || fail "a second undo gave: $again"
echo "write and undo under Chinese names: as before"
