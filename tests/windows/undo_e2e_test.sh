#!/usr/bin/env bash
# The undo window (pelloran.exe --undo) under Wine on Xvfb, read and used by window_driver.exe:
# real runs of pelloran-cli.exe --write make the journal (in a folder of the test's own, never
# the prefix's %LOCALAPPDATA%); started on a folder as its context entry starts it, the window
# chooses the newest run that touched it and previews it file by file; 撤销 puts back every file
# that still holds what the run wrote and leaves one changed since with its reason; started
# again, it lists the states; a run of the main window is undone alike; a run of 2,000 files
# lists whole. Skipped (77) when Xvfb or Wine
# is missing or Wine cannot make its prefix.
# Usage: undo_e2e_test.sh pelloran.exe window_driver.exe pelloran-cli.exe
set -uo pipefail

program=$(realpath "$1")
driver=$(realpath "$2")
cli=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)
command -v Xvfb >/dev/null && command -v wine >/dev/null ||
    { echo "SKIP: Xvfb or Wine is not installed"; exit 77; }

export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
# A drive of this test's own: the folders' paths are the same on every machine.
source "$here/wine_display.sh" u
[[ -d "$WINEPREFIX/dosdevices" ]] || { echo "SKIP: Wine cannot make its prefix here"; exit 77; }
wineserver -k 2>/dev/null
rm -f "$drive_link"
ln -s "$work" "$drive_link"
# The journal's folder is %LOCALAPPDATA%\Pelloran for both programs: here, one of the test's.
# Wine sets LOCALAPPDATA afresh for a program started from Linux, but a child keeps its
# parent's: both programs are started by a batch file that sets it.
mkdir -m 700 "$work/local"
printf '@set LOCALAPPDATA=U:\\local\r\n@%%*\r\n@exit /b %%errorlevel%%\r\n' >"$work/journal.bat"
dos() { printf '%s' "$1" | sed 's|^|Z:|; s|/|\\|g'; }
in_journal() { (cd "$work" && exec "$here/wine_run.sh" cmd /c 'U:\journal.bat' "$@"); }

gbk() { printf '%s' "$1" | iconv -f UTF-8 -t GBK; }
cli() { in_journal "$(dos "$cli")" "$@" >/dev/null 2>&1; }

status=0
fail() {
    echo "FAIL: $*"
    status=1
}

# Two runs: 甲 first, then 乙. After the first, b.txt is changed by hand.
mkdir "$work/甲" "$work/乙"
printf '旧的一\n' >"$work/甲/a.txt"
printf '旧的二\n' >"$work/甲/b.txt"
printf '\xff\xfe' >"$work/甲/c.txt"
printf '旧的三\n' | iconv -f UTF-8 -t UTF-16LE >>"$work/甲/c.txt"
printf '旧乙\n' >"$work/乙/d.txt"
cp -a "$work/甲" "$work/甲.before"
cli --write 旧 新 'U:\甲' || fail "the first run"
gbk $'手改\n' >"$work/甲/b.txt"
cli --write 旧 新 'U:\乙' || fail "the second run"
[[ -s "$work/甲/a.txt" ]] && ! cmp -s "$work/甲/a.txt" "$work/甲.before/a.txt" ||
    fail "the first run wrote nothing"

# seen PROGRAM_ARGUMENTS... -- DRIVER_ARGUMENTS...: what the driver read, the exit status last.
seen() {
    local program_arguments=()
    while [[ $1 != -- ]]; do
        program_arguments+=("$1")
        shift
    done
    shift
    in_journal "$(dos "$program")" "${program_arguments[@]}" 2>"$work/program-errors" &
    local program_pid=$!
    "$here/wine_run.sh" "$driver" "$@" 2>"$work/errors" | tr -d '\r'
    local driver_status=${PIPESTATUS[0]}
    wait "$program_pid"
    echo "status: $?"
    [[ $driver_status -eq 0 ]] || { cat "$work/errors" "$work/program-errors"; fail "the driver"; }
}
compare() {  # compare WHAT EXPECTED ACTUAL
    diff -u <(printf '%s\n' "$2") <(printf '%s\n' "$3") || fail "$1"
}

# As the folder's context entry starts it, from Explorer's folder: the run on 甲, though the
# newer one is on 乙.
compare "started on 甲, then 撤销" "$(cat <<'EXPECTED'
run: U:\乙 | 旧 | 新 | 1 | 可撤销
run: U:\甲 | 旧 | 新 | 3 | 可撤销
chosen: 1
file: U:\甲\a.txt | 将恢复
file: U:\甲\b.txt | 保持不动：运行之后已被修改
file: U:\甲\c.txt | 将恢复
summary: 撤销将恢复 2 个文件；0 个已是原内容，1 个保持不动。尚未写入任何文件。
undo button: enabled
-- undone
run: U:\乙 | 旧 | 新 | 1 | 可撤销
run: U:\甲 | 旧 | 新 | 3 | 部分撤销
chosen: 1
file: U:\甲\a.txt | 已恢复
file: U:\甲\b.txt | 保持不动：运行之后已被修改
file: U:\甲\c.txt | 已恢复
summary: 已恢复 2 个文件；0 个已是原内容，1 个保持不动。
undo button: enabled
exit: 0
status: 0
EXPECTED
)" "$(seen --undo 'U:\甲' -- --undo-window undo)"
for name in a c; do
    cmp -s "$work/甲/$name.txt" "$work/甲.before/$name.txt" || fail "$name.txt not put back"
done
cmp -s "$work/甲/b.txt" <(gbk $'手改\n') || fail "b.txt, changed since the run, was touched"
cmp -s "$work/乙/d.txt" <(gbk $'新乙\n') || fail "d.txt, of the other run, was touched"

# From the Start menu: no folder, the newest run chosen.
compare "started with no folder" "$(cat <<'EXPECTED'
run: U:\乙 | 旧 | 新 | 1 | 可撤销
run: U:\甲 | 旧 | 新 | 3 | 部分撤销
chosen: 0
file: U:\乙\d.txt | 将恢复
summary: 撤销将恢复 1 个文件；0 个已是原内容，0 个保持不动。尚未写入任何文件。
undo button: enabled
exit: 0
status: 0
EXPECTED
)" "$(seen --undo -- --undo-window)"

# A run of the main window's 开始替换 is kept too, and undone the same way.
mkdir "$work/丙"
printf '旧丙\n' >"$work/丙/e.txt"
hex() { printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n'; }
in_journal "$(dos "$program")" 2>"$work/program-errors" &
window_pid=$!
"$here/wine_run.sh" "$driver" U: "$(hex 丙)" "$(hex 旧)" "$(hex 新)" >"$work/window-run" 2>&1 ||
    { cat "$work/window-run"; fail "the window's run"; }
wait "$window_pid"
cmp -s "$work/丙/e.txt" <(gbk $'新丙\n') || fail "the window's run did not write e.txt"
compare "the window's run" "$(cat <<'EXPECTED'
run: U:\丙 | 旧 | 新 | 1 | 已撤销
run: U:\乙 | 旧 | 新 | 1 | 可撤销
run: U:\甲 | 旧 | 新 | 3 | 部分撤销
chosen: 0
file: U:\丙\e.txt | 已恢复
summary: 已恢复 1 个文件；0 个已是原内容，0 个保持不动。
undo button: disabled
exit: 0
status: 0
EXPECTED
)" "$(seen --undo 'U:\丙' -- --undo-window undo | sed '1,/^-- undone$/d')"
cmp -s "$work/丙/e.txt" <(printf '旧丙\n') || fail "e.txt not put back"

# A long run: the window lists it whole, its last file too. (Written under Wine, 10,000 files
# take minutes; the virtual list holds any number alike.)
many=${PELLORAN_UNDO_TEST_FILES:-2000}
mkdir "$work/多"
(cd "$work/多" && for i in $(seq -w 1 "$many"); do printf '旧\n' >"$i.txt"; done)
cli --write 旧 新 'U:\多' || fail "the run of $many files"
seen --undo 'U:\多' -- --undo-window >"$work/many"
grep -qxF "files: $many, the last: U:\\多\\$many.txt | 将恢复" "$work/many" ||
    { cat "$work/many"; fail "the run of $many files as listed"; }
exit $status
