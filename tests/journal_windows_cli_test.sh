#!/usr/bin/env bash
# pelloran-cli.exe under Wine (code page 936): a write with its journal in a Chinese folder, over
# a Chinese folder, then its undo byte for byte, and a second undo that restores nothing; then
# undo leaves a file it would reach only through a link, or in a folder put in the recorded
# one's place, or that has gained a second name, with the reason, and writes nothing.
# Usage: journal_windows_cli_test.sh pelloran-cli.exe
set -euo pipefail

cli=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
wine_run=$(cd "$(dirname "$0")" && pwd)/windows/wine_run.sh
export PELLORAN_WINE_BUILD_DIR=${PELLORAN_WINE_BUILD_DIR:-$(cd "$(dirname "$cli")/.." && pwd)}
scratch=$(mktemp -d)
# Wine shows /tmp as a folder everyone may rename things in (it has no sticky bit), so the
# journal lives on drive C: of the prefix wine_run.sh picks, under a name of this run's own.
build_dir=$PELLORAN_WINE_BUILD_DIR
while [[ "$build_dir" != / && ! -f "$build_dir/CMakeCache.txt" ]]; do
    build_dir=$(dirname "$build_dir")
done
[[ "$build_dir" == / ]] && build_dir=$(dirname "$cli")
prefix=${WINEPREFIX:-$build_dir/wine-prefix}
journal_root="C:\\${scratch##*/}"
trap 'rm -rf "$scratch" "$prefix/drive_c/${scratch##*/}"' EXIT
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

cli --write -q --undo-dir "$journal_root\\撤销记录" 中文 英文 中文文件夹 >/dev/null || fail "the write failed"
cmp -s "$scratch/中文文件夹/a.txt" "$scratch/before/a.txt" && fail "nothing was written"
runs=$(cli runs --json --undo-dir "$journal_root\\撤销记录")
[[ $runs == *'"files":3'* && $runs == *'"search":"中文"'* ]] || fail "runs gave: $runs"

undo=$(cli undo --write --json --undo-dir "$journal_root\\撤销记录") || fail "undo gave: $undo"
[[ $undo == *'"restored":3'* ]] || fail "undo gave: $undo"
diff -r "$scratch/before" "$scratch/中文文件夹" || fail "the files are not as before"

again=$(cli undo --write --json --undo-dir "$journal_root\\撤销记录") || fail "a second undo gave: $again"
[[ $again == *'"restored":0,"already_old":3'* ]] || fail "a second undo gave: $again"
echo "write and undo under Chinese names: as before"

# Each case tampers with the tree after a run; `target` then holds the run's new bytes, which
# an undo that followed the recorded path would overwrite.
folder_link() {
    mv 目录 moved && cp -a moved copies && ln -s copies 目录
    target=copies/a.txt reason="所在文件夹的路径中有链接，撤销不跟随链接"
}
folder_replaced() {
    mv 目录 moved && cp -a moved 目录
    target=目录/a.txt reason="所在文件夹已被移走或替换"
}
file_link() {
    mv 目录/a.txt 目录/other.txt && ln -s other.txt 目录/a.txt
    target=目录/other.txt reason="已被替换为链接，撤销不跟随链接"
}
hard_link() {
    ln 目录/a.txt elsewhere.txt
    target=elsewhere.txt reason="运行之后被加上了其他名称（硬链接），恢复会使它们不一致"
}
for tamper in folder_link folder_replaced file_link hard_link; do
    work=$scratch/$tamper
    mkdir -p "$work/目录"
    printf '旧的中文' >"$work/目录/a.txt"
    journal="$journal_root\\$tamper"
    (cd "$work" && "$wine_run" "$cli" --write -q --undo-dir "$journal" 中文 英文 目录 >/dev/null) ||
        fail "$tamper: the write failed"
    cp "$work/目录/a.txt" "$work/written"
    cd "$work" && $tamper && cd - >/dev/null
    undo=$( (cd "$work" && "$wine_run" "$cli" undo --write --json --undo-dir "$journal") |
        tr -d '\r') && fail "$tamper: undo succeeded: $undo"
    [[ $undo == *'"reason":"'"$reason"'"'* ]] || fail "$tamper: undo gave: $undo"
    cmp -s "$work/written" "$work/$target" || fail "$tamper: undo wrote into $target"
done
echo "undo leaves what it would reach through a link, a replaced folder or a second name"
