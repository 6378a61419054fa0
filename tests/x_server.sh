# Sourced by the tests that need an X server. start_xvfb WIDTHxHEIGHT [Xvfb option ...] starts
# Xvfb on a free display, logging to $work/xvfb.log, and sets xvfb_pid and DISPLAY; when the
# server does not come up it prints why and exits 77 (skipped). The caller owns $work and
# stops the server (kill "$xvfb_pid") when it ends.
start_xvfb() {
    local size=$1
    shift
    rm -f "$work/display"
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp "$@" 3>"$work/display" \
        2>"$work/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [[ -s "$work/display" ]] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    [[ -s "$work/display" ]] || { echo "SKIP: Xvfb did not start"; cat "$work/xvfb.log"; exit 77; }
    export DISPLAY=":$(head -n1 "$work/display")"
}
