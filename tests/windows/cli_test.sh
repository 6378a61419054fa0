#!/usr/bin/env bash
# pelloran-cli.exe under Wine in code pages 936 and 1252: Chinese arguments give the records
# they give on Linux, --json is UTF-8 whatever the code page, redirected text is in the
# console's code page, and --write leaves the bytes the Linux build leaves.
# Usage: cli_test.sh pelloran-cli.exe
set -euo pipefail

cli=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
wine_run=$(cd "$(dirname "$0")" && pwd)/wine_run.sh
export PELLORAN_WINE_BUILD_DIR=${PELLORAN_WINE_BUILD_DIR:-$(cd "$(dirname "$cli")/.." && pwd)}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# What the Linux build prints for the corpus below, paths made relative.
expected='{"path":"./a.txt","action":"would-write","reading":"utf-8","replacements":1}
{"path":"./bom.txt","action":"unsupported","reading":null,"replacements":0,"unholdable":{"reading":"utf-8","code_point":"U+FEFF","line":1,"column":1,"byte_order_mark":true}}
{"path":"./gbk.txt","action":"would-write","reading":"gbk","replacements":2}
{"path":"./u16.txt","action":"would-write","reading":"utf-16le","replacements":1}
{"path":"./中文名.txt","action":"would-convert","reading":"utf-8","replacements":0}
{"summary":true,"mode":"preview","files":5,"written":3,"converted":1,"unchanged":0,"replacements":4,"unsupported":1,"failed":0,"interrupted":false}'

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
    printf '\xef\xbb\xbf中文' >"$work/bom.txt"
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
    grep -q 'would-write' "$scratch/text-$page" || fail "$page" "no would-write in the text output"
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
