#!/usr/bin/env bash
# The X server going away under the running program: it writes one line that says so and
# exits with status 1. Runs on an X server of its own, which it then ends.
# Usage: display_lost.sh QUORVEL_BINARY
set -u
BIN="$1"
command -v Xvfb >/dev/null || { echo "SKIP: no Xvfb"; exit 77; }
. "$(dirname "$0")/lib.sh"

exec 3> "$SMOKE_DIR/displayfd"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
XVFB_PID=$!
HELPER_PIDS+=("$XVFB_PID")
exec 3>&-
for _ in $(seq 1 100); do [ -s "$SMOKE_DIR/displayfd" ] && break; sleep 0.1; done
DISPLAY=":$(head -1 "$SMOKE_DIR/displayfd")"
export DISPLAY

check "the program starts on its own X server" start_quorvel "$BIN"
kill -TERM "$XVFB_PID"
status=""
for _ in $(seq 1 300); do
  if ! kill -0 "$QUORVEL_PID" 2>/dev/null; then
    wait "$QUORVEL_PID"
    status=$?
    QUORVEL_PID=""
    break
  fi
  sleep 0.1
done
check "it ends with status 1 (status: ${status:-still running})" test "$status" = 1
check "one line says the display connection was lost" \
  test "$(grep -c "the connection to the X display $DISPLAY was lost" "$LOG")" = 1
[ "$failures" = 0 ] || { echo "--- log"; cat "$LOG"; }
exit $((failures > 0))
