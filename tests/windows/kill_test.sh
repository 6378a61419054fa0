#!/usr/bin/env bash
# Runs killed under Wine at random moments leave every file old or new, never torn or gone;
# a last whole run then finishes every file and removes what the killed writes left.
# PELLORAN_WINE_KILLS=N sets the number of kills (20); PELLORAN_FAULT_SEED=S repeats the
# moments of an earlier run, which prints its seed. Skipped (77) when Wine cannot start.
# Usage: kill_test.sh kill_child.exe
set -uo pipefail

child=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
command -v wine >/dev/null || { echo "SKIP: Wine is not installed"; exit 77; }
export WINEPREFIX=${WINEPREFIX:-$(dirname "$child")/../../wine-prefix}
export WINEDEBUG=-all
"$here/wine_run.sh" "$child" >/dev/null 2>&1
[[ -d "$WINEPREFIX/dosdevices" ]] || { echo "SKIP: Wine cannot make its prefix here"; exit 77; }
source "$here/wine_command.sh"

kills=${PELLORAN_WINE_KILLS:-20}
seed=${PELLORAN_FAULT_SEED:-$(( $(date +%s) % 32768 ))}
echo "seed $seed, $kills kills"
RANDOM=$seed
work=$(mktemp -d)
# A kill must not land while a Wine session starts: the wineboot it begins is then left waiting
# for its starter for ever, holding the test's output open. One session, kept up until the end.
wineserver -p >/dev/null 2>&1
trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
folder="$work/files"
reference="$work/reference"

# 40 files: most a few hundred bytes, some 400 KB so a kill can land inside a write.
mkdir -p "$folder" "$reference"
line="one ab two ab three"
for i in $(seq -w 1 40); do
    repeat=$(( 10#$i % 10 == 3 ? 15000 : 1 + RANDOM % 30 ))
    for _ in $(seq "$repeat"); do echo "$line 中文 $i"; done >"$reference/f$i.txt.utf8"
    # Every run of the same file in GBK; every fourth starts as UTF-16, every fourth as UTF-8.
    case $(( 10#$i % 4 )) in
        0) { printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE "$reference/f$i.txt.utf8"; } ;;
        1) cat "$reference/f$i.txt.utf8" ;;
        *) iconv -f UTF-8 -t GBK "$reference/f$i.txt.utf8" ;;
    esac >"$reference/f$i.txt.old"
    sed 's/ab/XY/g' "$reference/f$i.txt.utf8" | iconv -f UTF-8 -t GBK >"$reference/f$i.txt"
    rm "$reference/f$i.txt.utf8"
done
windows_folder=$(winepath -w "$folder" 2>/dev/null)

reset_folder() {
    rm -rf "$folder"
    mkdir -p "$folder"
    for file in "$reference"/*.txt; do cp "$file.old" "$folder/$(basename "$file")"; done
}

check_folder() {
    local name status=0
    for file in "$reference"/*.txt; do
        name=$(basename "$file")
        if ! cmp -s "$folder/$name" "$file" && ! cmp -s "$folder/$name" "$file.old"; then
            echo "$name is neither old nor new:"
            od -c "$folder/$name" | head -5
            status=1
        fi
    done
    return $status
}

reset_folder
start=$(date +%s%N)
"${wine_command[@]}" "$child" "$windows_folder" >/dev/null 2>&1
full_ms=$(( ($(date +%s%N) - start) / 1000000 ))
for file in "$reference"/*.txt; do
    cmp -s "$folder/$(basename "$file")" "$file" || { echo "whole run: $(basename "$file") wrong"; exit 1; }
done
echo "a whole run takes ${full_ms} ms"

status=0
reset_folder
for kill in $(seq "$kills"); do
    delay=$(( RANDOM * 32768 + RANDOM ))
    delay=$(( delay % (full_ms + 1) ))
    "${wine_command[@]}" "$child" "$windows_folder" >/dev/null 2>&1 &
    pid=$!
    sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    check_folder || { echo "after kill $kill at ${delay} ms"; status=1; }
done

# A whole run afterwards finishes every file and removes what the killed writes left behind.
"${wine_command[@]}" "$child" "$windows_folder" >/dev/null 2>&1
for file in "$reference"/*.txt; do
    cmp -s "$folder/$(basename "$file")" "$file" || { echo "last run: $(basename "$file") wrong"; status=1; }
done
leftovers=$(find "$folder" -name '.*pelloran-*' | wc -l)
[[ $leftovers -eq 0 ]] || { echo "$leftovers temporary files left"; status=1; }
exit $status
