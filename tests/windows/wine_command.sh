# shellcheck shell=bash
# Sourced by the scripts that start Windows programs: sets wine_command, the command that starts
# one ("${wine_command[@]}" program.exe argument ...).
#
# Debian's wine64 comes without Wine's preloader, which reserves the addresses Wine maps at fixed
# places before anything else is loaded. The kernel puts the loader's heap at a random place in
# the gigabyte above the loader (0x7d000000), and now and then the heap lies across the shared
# user data page at 0x7ffe0000: the process dies before the program runs ("failed to map the
# shared user data"), and a test reads an empty output. Without address randomization the heap
# starts right after the loader, far below. setarch execs the command, so its process is Wine's.
wine_command=("$(command -v wine64 || command -v wine)")
if setarch "$(uname -m)" -R true 2>/dev/null; then
    wine_command=(setarch "$(uname -m)" -R "${wine_command[@]}")
fi

# Wine keeps its server's socket in $TMPDIR/wine-XXXXXX when run as root, and leaves it there:
# beside the prefix instead, so that a test leaves nothing in /tmp. Every start of a prefix
# comes through here, so all of them find the same server.
if [[ -n "${WINEPREFIX:-}" ]]; then
    export TMPDIR="$WINEPREFIX.tmp"
    mkdir -p "$TMPDIR"
fi
