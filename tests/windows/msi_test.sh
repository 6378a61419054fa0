#!/usr/bin/env bash
# The Windows installer under Wine, in a fresh prefix with its own HOME (and no menu files for
# the host): the package's tables, a silent per-user install over an older version, a reinstall
# of the same version, what it put where (Chinese names read back in code page 936), the
# installed pelloran.exe started on a folder as the folder's context menu starts it, on a
# relative path, on a missing one and on a drive's root, the undo window as the folder's undo
# entry starts it, and an uninstall that leaves nothing it made; then names read back after an
# install under code page 1252. Skipped (77) when wixl, msitools, Xvfb or Wine are missing. The
# undo window's shortcut and context entry are checked beside the program's own.
# Usage: msi_test.sh window_driver.exe VERSION CMAKE [make_packages.cmake arguments ...]
set -uo pipefail

driver=$(realpath "$1")
version=$2
cmake=$3
shift 3
package_arguments=("$@")
for tool in wixl msibuild msiinfo msidump; do
    command -v $tool >/dev/null || { echo "SKIP: $tool is not installed (scripts/deps.sh)"; exit 77; }
done
[[ ${#package_arguments[@]} -gt 0 ]] || { echo "SKIP: no installer target"; exit 77; }
command -v Xvfb >/dev/null && command -v wine >/dev/null || { echo "SKIP: no Xvfb or Wine"; exit 77; }

work=$(mktemp -d)
export HOME=$work/home WINEPREFIX=$work/prefix WINEDEBUG=-all,err+all
# Every Wine command's own errors go to wine.log, shown with each failure: a failure of Wine
# itself has been seen here ("could not load kernel32.dll"), which the test's output alone
# cannot explain.
wine_log=$work/wine.log
source "$(dirname "$0")/wine_command.sh"
wine() { "${wine_command[@]}" "$@" 2>>"$wine_log"; }
export WINEDLLOVERRIDES='winemenubuilder.exe=d;mscoree,mshtml='
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
mkdir -p "$HOME"
xvfb_pid=
cleanup() {
    [[ -d $WINEPREFIX ]] && wineserver -k 2>/dev/null
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

status=0
fail() {
    echo "FAIL: $*"
    if [[ -s $wine_log ]]; then
        echo "--- what Wine said last"
        tail -n 30 "$wine_log"
        : >"$wine_log"
    fi
    # The prefix as the first failure found it.
    if [[ $status == 0 && -d $WINEPREFIX ]]; then
        echo "--- the prefix at the first failure"
        ls -la "$WINEPREFIX" "$WINEPREFIX/dosdevices"
        ls "$WINEPREFIX/drive_c/windows/system32" 2>&1 | wc -l
        ls -la "$WINEPREFIX/drive_c/windows/system32/kernel32.dll" 2>&1
        df -h "$work"
        echo "---"
    fi
    status=1
}
expect() {  # expect WHAT EXPECTED ACTUAL
    [[ "$2" == "$3" ]] || fail "$1: expected [$2], got [$3]"
}

# The packages: this version twice (its product code must not change), and an older one.
cli=
for argument in "${package_arguments[@]}"; do
    [[ $argument == -DCLI=?* ]] && cli=yes
done
make_msi() {  # make_msi VERSION FOLDER
    mkdir -p "$2"
    "$cmake" -DVERSION="$1" -DOUT="$2" "${package_arguments[@]}" >/dev/null ||
        fail "making the $1 package"
    echo "$2/pelloran-$1-x64.msi"
}
old_msi=$(make_msi 0.9 "$work/old")
msi=$(make_msi "$version" "$work/new")
rebuilt_msi=$(make_msi "$version" "$work/rebuilt")
[[ -f $msi && -f $old_msi && -f $rebuilt_msi ]] || { echo "no package"; exit 1; }

# The package as Windows Installer reads it.
property() { msiinfo export "$1" Property | tr -d '\r' | awk -F'\t' -v name="$2" '$1 == name { print $2 }'; }
version_fields=$(echo "$version.0.0" | cut -d. -f1-3)
expect ProductName "Pelloran 文本批量替换" "$(property "$msi" ProductName)"
expect Manufacturer example.com "$(property "$msi" Manufacturer)"
expect ProductVersion "$version_fields" "$(property "$msi" ProductVersion)"
expect ProductLanguage 2052 "$(property "$msi" ProductLanguage)"
expect ARPPRODUCTICON pelloran.ico "$(property "$msi" ARPPRODUCTICON)"
product_code=$(property "$msi" ProductCode)
expect "the product code of a rebuilt package" "$product_code" "$(property "$rebuilt_msi" ProductCode)"
[[ $(property "$old_msi" ProductCode) != "$product_code" ]] || fail "two versions share a product code"
expect "the older version's upgrade code" "$(property "$msi" UpgradeCode)" \
    "$(property "$old_msi" UpgradeCode)"
summary=$(msiinfo suminfo "$msi")
expect "the template" "Template: x64;2052" "$(grep '^Template:' <<<"$summary")"
# Explorer reads the summary in the code page it names, 936: its Chinese is GBK, never UTF-8.
expect "the subject, in GBK" "Subject: Pelloran 文本批量替换" \
    "$(grep -a '^Subject:' <<<"$summary" | iconv -f GBK -t UTF-8)"
expect "the comments" "Comments: " "$(grep -a '^Comments:' <<<"$summary")"
# Word count bit 8: no elevation is asked for, so the install needs no administrator.
word_count=$(sed -n 's/^Source: \([0-9]*\).*/\1/p' <<<"$summary")
((word_count & 8)) || fail "the package asks for elevation (word count $word_count)"
dump=$work/dump
mkdir -p "$dump"
# In the dump's folder: msidump writes the binary streams under the current one.
(cd "$dump" && msidump -d "$dump" "$msi" >/dev/null 2>&1) || fail "msidump"
expect "the database code page" 936 "$(sed -n 3p "$dump/_ForceCodepage.idt" | cut -f1)"
files=$(msiinfo export "$msi" File | tr -d '\r' | awk -F'\t' 'NR > 3 { print $3 }' | LC_ALL=C sort | tr '\n' ' ')
expect "the files" "${cli:+pelloran-cli.exe }pelloran.exe " "$files"
shortcuts=$(msiinfo export "$msi" Shortcut | tr -d '\r' |
    awk -F'\t' 'NR > 3 { print $2 "|" $3 "|" $5 "|" $6 }' | LC_ALL=C sort)
expect "the shortcuts (non-advertised: their target is a path)" \
    "ProgramMenuFolder|Pelloran 文本批量替换|[INSTALLDIR]pelloran.exe|
ProgramMenuFolder|撤销 Pelloran 的替换|[INSTALLDIR]pelloran.exe|--undo" "$shortcuts"
msiinfo export "$msi" Upgrade | grep -q "$(property "$msi" UpgradeCode)" || fail "no Upgrade row"
msiinfo tables "$msi" | grep -qx Environment && fail "an Environment table"
msiinfo export "$msi" Registry | grep -qi 'Environment' && fail "a registry value under Environment"

# A display Xvfb picks itself: no other test's server can take it.
source "$(dirname "$0")/../x_server.sh"
start_xvfb 1024x768
wine wineboot --init >/dev/null
wineserver -w
[[ -d "$WINEPREFIX/dosdevices" ]] || { echo "SKIP: Wine cannot make its prefix here"; exit 77; }
users=$WINEPREFIX/drive_c/users
find "$users" | sort >"$work/files-before"

dos() { printf '%s' "$1" | sed 's|^|Z:|; s|/|\\|g'; }
# What a Windows program reads in code page 936, as UTF-8.
reg_query() { wine reg query "$@" | iconv -f GBK -t UTF-8 | tr -d '\r'; }
reg_value() {  # reg_value KEY NAME ("" for the default value)
    local name=/ve
    [[ -n ${2:-} ]] && name="/v $2"
    # shellcheck disable=SC2086
    reg_query "$1" $name | awk -F'    ' 'NF >= 4 { print $4 }'
}
entries() {  # the uninstall entries of Pelloran, in both places Windows keeps them
    for root in HKLM HKCU; do
        reg_query "$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall" /s
    done | grep -c 'DisplayName    REG_SZ    Pelloran 文本批量替换'
}
install() {  # install MSI: exit status of a silent install
    wine msiexec /i "$(dos "$1")" /qn >/dev/null
}

install "$old_msi" || fail "installing 0.9"
expect "entries after installing 0.9" 1 "$(entries)"
install "$msi" || fail "installing $version over 0.9"
expect "entries after the upgrade" 1 "$(entries)"
install "$msi" || fail "installing the same package again"
# A rebuilt package of the same version has the same product code: Windows Installer finds
# it installed (1638, "another version is installed") rather than adding a second entry.
install "$rebuilt_msi"
rebuilt_status=$?
[[ $rebuilt_status -eq 0 || $rebuilt_status -eq 1638 ]] || fail "reinstall: status $rebuilt_status"
expect "entries after reinstalling" 1 "$(entries)"

user=$(id -un)  # Wine names the profile after the Unix user
local_programs=$users/$user/AppData/Local/Programs
install_dir=$local_programs/Pelloran
windows_install_dir="C:\\users\\$user\\AppData\\Local\\Programs\\Pelloran"
for file in pelloran.exe ${cli:+pelloran-cli.exe}; do
    [[ -f $install_dir/$file ]] || fail "$file not installed"
done
start_menu=$users/$user/AppData/Roaming/Microsoft/Windows/Start\ Menu/Programs
shortcut=$start_menu/Pelloran\ 文本批量替换.lnk
undo_shortcut=$start_menu/撤销\ Pelloran\ 的替换.lnk
[[ -f $shortcut ]] || fail "no Start-menu shortcut named Pelloran 文本批量替换"
strings "$shortcut" | grep -qxF "$windows_install_dir\\pelloran.exe" || fail "the shortcut's target"
[[ -f $undo_shortcut ]] || fail "no Start-menu shortcut named 撤销 Pelloran 的替换"
strings "$undo_shortcut" | grep -qxF "$windows_install_dir\\pelloran.exe" ||
    fail "the undo shortcut's target"
# A link keeps its arguments in UTF-16.
strings -el "$undo_shortcut" | grep -qxF -- --undo || fail "the undo shortcut's arguments"
# The shortcut's name as a Windows program lists it in code page 936.
printf '@dir /b "%%APPDATA%%\\Microsoft\\Windows\\Start Menu\\Programs"\r\n' >"$work/menu.bat"
menu=$(wine cmd /c "$(dos "$work/menu.bat")" | iconv -f GBK -t UTF-8 | tr -d '\r')
for name in "Pelloran 文本批量替换.lnk" "撤销 Pelloran 的替换.lnk"; do
    grep -qxF "$name" <<<"$menu" || fail "$name in code page 936: the folder lists [$menu]"
done
entry=$(reg_query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s)
grep -q "Publisher    REG_SZ    example.com" <<<"$entry" || fail "no publisher in the uninstall entry"
grep -q "DisplayVersion    REG_SZ    $version_fields" <<<"$entry" || fail "the entry's version"
product_icon=$(reg_query 'HKCU\Software\Microsoft\Installer\Products' /s |
    awk -F'    ' '$2 == "ProductIcon" { print $4 }')
[[ $product_icon == *pelloran.ico ]] || fail "the entry's icon: [$product_icon]"
for key in Directory Directory\\Background; do
    menu="HKCU\\Software\\Classes\\$key\\shell\\Pelloran"
    expect "$key's menu entry" "用 Pelloran 批量替换" "$(reg_value "$menu")"
    expect "$key's menu command" "\"$windows_install_dir\\pelloran.exe\" \"%V\"" \
        "$(reg_value "$menu\\command")"
    expect "$key's undo entry" "撤销 Pelloran 的替换" "$(reg_value "${menu}Undo")"
    expect "$key's undo command" "\"$windows_install_dir\\pelloran.exe\" --undo \"%V\"" \
        "$(reg_value "${menu}Undo\\command")"
done
expect "PATH left alone" "" "$(reg_value 'HKCU\Environment' PATH)"

# The installed program started on folders of drive P:, read by the driver.
root=$work/p
mkdir -p "$root/文本" "$root/其他"
printf 'x' >"$root/文本/a.txt"
printf 'x' >"$root/文本/b.TXT"
printf 'x' >"$root/文本/c.log"
printf 'x' >"$root/root.txt"
ln -s "$root" "$WINEPREFIX/dosdevices/p:"
program="$windows_install_dir\\pelloran.exe"
# What the driver reads from the program's window; it waits for the program to end.
seen_by_driver() { wine "$driver" --listed | tr -d '\r'; }
started_in() {  # started_in FOLDER EXPECTED ARGUMENT: the program started from FOLDER
    (cd "$1" && wine "$program" "$3") >/dev/null &
    local started=$! seen
    seen=$(seen_by_driver)
    wait $started
    expect "started in $1 on $3" "$2" "$seen"
}
listed=$'folder: P:\\文本\nitem: a.txt\nitem: b.TXT\nexit: 0'
# As the folder's context menu does: its command with %V put in.
started_in "$work" "$listed" 'P:\文本'
started_in "$root" "$listed" 文本
started_in "$root/其他" $'message: P:\\其他\\没有不是文件夹或不存在\nfolder: \nexit: 0' 没有
started_in "$root" $'message: P:\\root.txt不是文件夹或不存在\nfolder: \nexit: 0' root.txt
# Explorer on a drive's root quotes "P:\", which reads as P:" on the command line.
printf '"%s" "P:\\"\r\n' "$program" >"$root/root.bat"
wine cmd /c 'P:\root.bat' >/dev/null &
started=$!
seen=$(seen_by_driver)
wait $started
expect "started on P:\\ quoted" $'folder: P:\\\nitem: root.txt\nexit: 0' "$seen"
# As the folder's undo entry starts it: the undo window, on that folder. No run is kept in
# this prefix; the journal's folder it may have made is the user's data, which uninstalling
# leaves, so it goes here.
(cd "$work" && wine "$program" --undo 'P:\文本') >/dev/null &
started=$!
seen=$(wine "$driver" --undo-window | tr -d '\r'; echo "driver: ${PIPESTATUS[0]}")
wait $started
expect "the undo entry's window" \
    $'chosen: -1\nsummary: 没有保存的运行。\nundo button: disabled\nexit: 0\ndriver: 0' "$seen"
rm -rf "$users/$user/AppData/Local/Pelloran"
wineserver -w

wine msiexec /x "$product_code" /qn >/dev/null || fail "uninstalling"
expect "entries after uninstalling" 0 "$(entries)"
for key in 'HKCU\Software\Pelloran' 'HKCU\Software\Classes\Directory\shell\Pelloran' \
    'HKCU\Software\Classes\Directory\Background\shell\Pelloran' \
    'HKCU\Software\Classes\Directory\shell\PelloranUndo' \
    'HKCU\Software\Classes\Directory\Background\shell\PelloranUndo'; do
    wine reg query "$key" >/dev/null && fail "$key left after uninstalling"
done
# Windows Installer's own cache folder stays, as on Windows; what the package put in it goes.
find "$users" | grep -v '/AppData/Roaming/Microsoft/Installer$' | sort |
    diff "$work/files-before" - || fail "files left after uninstalling"
# The database says it is GBK, so the names come out right under any code page: installed
# under 1252, read back as UTF-16 (reg export), which no code page stands between.
wineserver -k
export LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8
install "$msi" || fail "installing under code page 1252"
[[ -f $shortcut ]] || fail "code page 1252: no shortcut named Pelloran 文本批量替换"
[[ -f $undo_shortcut ]] || fail "code page 1252: no shortcut named 撤销 Pelloran 的替换"
wine reg export 'HKCU\Software\Classes\Directory\shell\Pelloran' "$(dos "$work/menu.reg")" /y \
    >/dev/null
iconv -f UTF-16 -t UTF-8 "$work/menu.reg" | tr -d '\r' | grep -qxF '@="用 Pelloran 批量替换"' ||
    fail "code page 1252: the menu entry's name"
wine reg export 'HKCU\Software\Classes\Directory\shell\PelloranUndo' "$(dos "$work/undo.reg")" \
    /y >/dev/null
iconv -f UTF-16 -t UTF-8 "$work/undo.reg" | tr -d '\r' | grep -qxF '@="撤销 Pelloran 的替换"' ||
    fail "code page 1252: the undo entry's name"
wine msiexec /x "$product_code" /qn >/dev/null || fail "uninstalling under code page 1252"
exit $status
