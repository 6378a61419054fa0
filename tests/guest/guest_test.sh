#!/usr/bin/env bash
# Runs COMMAND in the guest of guest.sh, from the current folder, and exits with its status
# (77, a skip, when there is no guest to run it in).
# Usage: guest_test.sh COMMAND [ARGUMENT ...]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)

job=$(mktemp /tmp/pelloran-guest-job.XXXXXX)
log=$(mktemp /tmp/pelloran-guest-log.XXXXXX)
trap 'rm -f "$job" "$log"' EXIT
{
    printf 'cd %q || exit 96\n' "$(pwd -P)"
    # The crash-state test's settings (crash_states/record.sh) reach the guest.
    for name in $(compgen -e | grep '^PELLORAN_CRASH_'); do
        printf 'export %s=%q\n' "$name" "${!name}"
    done
    printf 'exec'
    printf ' %q' "$@"
    printf '\n'
} >"$job"

# The tests with files past 4 GiB need a /tmp larger than the guest's memory.
scratch=()
if [[ -n "${PELLORAN_BIG_TESTS:-}" ]]; then
    scratch=(--scratch 12288)
    sed -i '1i export PELLORAN_BIG_TESTS=1' "$job"
fi
# PELLORAN_GUEST_MEMORY (MB): for tests that keep disk images in the guest's memory.
[[ -z "${PELLORAN_GUEST_MEMORY:-}" ]] || scratch+=(--memory "$PELLORAN_GUEST_MEMORY")
"$here/guest.sh" "${scratch[@]}" "$job" | tee "$log"
status=${PIPESTATUS[0]}
[[ $status -eq 77 ]] && exit 77
# The firmware's escape sequences may stand before the status on its line.
guest_status=$(grep -ao 'PELLORAN-GUEST-STATUS=[0-9]*' "$log" | tail -n 1 | cut -d= -f2)
if [[ -z "$guest_status" ]]; then
    echo "the guest ended without a status (qemu exited with $status)" >&2
    exit 1
fi
exit "$guest_status"
