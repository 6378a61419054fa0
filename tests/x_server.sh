# Sourced by the tests that need an X server.
#
# wait_for SECONDS COMMAND [ARGUMENT ...] runs COMMAND until it succeeds, and fails when it has
# not within SECONDS. The deadlines are generous: on a busy machine a window, a window manager or
# Wine may take many times longer than on an idle one, and a test must not fail for that.
#
# start_xvfb WIDTHxHEIGHT [Xvfb option ...] starts Xvfb on a display it picks itself (no other
# test's server can take it), logging to $work/xvfb.log, and sets xvfb_pid and DISPLAY; when the
# server does not come up it prints why and exits 1: an installed Xvfb that cannot start is a
# fault of the machine to be seen, not a test to leave out. The caller owns $work and stops the
# server (kill "$xvfb_pid") when it ends.
wait_for() {
    local seconds=$1
    shift
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

start_xvfb() {
    local size=$1
    shift
    rm -f "$work/display"
    # -noreset: when its last client leaves, a server resets, and a client that connects during
    # the reset is turned away; a test starts its programs one after another, and on a busy
    # machine one in a few hundred found no server.
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset "$@" 3>"$work/display" \
        2>"$work/xvfb.log" &
    xvfb_pid=$!
    # Xvfb writes the display's number once it accepts clients, or dies.
    xvfb_ready() { [[ -s "$work/display" ]] || ! kill -0 "$xvfb_pid" 2>/dev/null; }
    wait_for 120 xvfb_ready || true
    [[ -s "$work/display" ]] || {
        echo "FAIL: Xvfb did not start within 120 s"
        cat "$work/xvfb.log"
        exit 1
    }
    export DISPLAY=":$(head -n1 "$work/display")"
}
