# Sourced by the package tests with their arguments, <source dir> <build dir> <version>: sets
# source_dir, build_dir and version, and gives them fail, need_tools and
# check_changelog_version.

source_dir=$1
build_dir=$(cd "$2" && pwd)
version=$3

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# need_tools TOOL...: skips the test (77) when one is not installed.
need_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
    done
}

# check_changelog_version FILE PACKAGE: the package's changelog and the project carry one
# version.
check_changelog_version() {
    local changelog_version
    changelog_version=$(sed -n "1s/^$2 (\([^)]*\)).*/\1/p" "$source_dir/packaging/$1")
    [[ "$changelog_version" == "$version" ]] ||
        fail "packaging/$1 is at version '$changelog_version', the project at '$version'"
}
