#!/usr/bin/env bash
# The pelloran-cli package: built, checked with lintian, free of Qt, with its program, manual
# pages and bash completion, its changelog at the project's version; and the completion offers
# the options.
# Usage: cli_package_test.sh <source dir> <build dir> <version>. Exits 77 (skipped) when a tool
# is missing.
set -euo pipefail
source "$(dirname "$0")/package_setup.sh"

check_changelog_version pelloran-cli.changelog pelloran-cli
need_tools cpack dpkg-deb dpkg-shlibdeps lintian

cmake --build "$build_dir" --target package-cli >/dev/null
deb=$(ls "$build_dir"/pelloran-cli_"$version"_*.deb)
# lintian leaves files in its TMPDIR: one of the build's own.
lintian_tmp="$build_dir/cli-package-lintian"
rm -rf "$lintian_tmp"
mkdir -p "$lintian_tmp"
lintian_out=$(TMPDIR=$lintian_tmp lintian --allow-root --fail-on error,warning "$deb" 2>&1) ||
    fail "lintian: $lintian_out"
rm -rf "$lintian_tmp"

depends=$(dpkg-deb -f "$deb" Depends)
[[ "$depends" != *qt* && "$depends" != *Qt* ]] || fail "depends on Qt: $depends"
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/pelloran-cli ./usr/share/man/man1/pelloran-cli.1.gz \
    ./usr/share/man/zh_CN/man1/pelloran-cli.1.gz \
    ./usr/share/bash-completion/completions/pelloran-cli; do
    grep -q " $path\$" <<<"$contents" || fail "$path is not in the package"
done

# The completion offers the long options after a dash.
if [[ -f /usr/share/bash-completion/bash_completion ]]; then
    offered=$(bash -c "source /usr/share/bash-completion/bash_completion
        source '$source_dir/packaging/pelloran-cli.bash-completion'
        COMP_WORDS=(pelloran-cli --rec); COMP_CWORD=1; COMP_LINE='pelloran-cli --rec'
        COMP_POINT=\${#COMP_LINE}; _pelloran_cli; echo \"\${COMPREPLY[*]}\"")
    [[ "$offered" == "--recursive" ]] || fail "completion of --rec gave '$offered'"
    complete_line() {
        local words=$1
        bash -c "source /usr/share/bash-completion/bash_completion
            source '$source_dir/packaging/pelloran-cli.bash-completion'
            COMP_WORDS=($words); COMP_CWORD=\$((\${#COMP_WORDS[@]} - 1)); COMP_LINE='$words'
            COMP_POINT=\${#COMP_LINE}; _pelloran_cli; echo \"\${COMPREPLY[*]}\""
    }
    for check in 'pelloran-cli un:undo' 'pelloran-cli ru:runs' 'pelloran-cli undo --w:--write' \
        'pelloran-cli runs --forget-:--forget-all' 'pelloran-cli runs --u:--undo-dir'; do
        offered=$(complete_line "${check%%:*}")
        [[ "$offered" == "${check##*:}" ]] || fail "completion of '${check%%:*}' gave '$offered'"
    done
fi
echo "pelloran-cli package: $deb, depends: $depends"
