#!/usr/bin/env bash
# quorvel in a headless mutter session (GNOME) with XWayland, started as a desktop session
# starts it: mutter offers no data-control clipboard, so the X11 platform is chosen and every
# window is an X11 window; mutter hands Wayland copies to XWayland, so a wl-copy is stored.
# Arguments: quorvel, quorvel-test-window, quorvel-test-wl-offer, quorvel-test-mutter-input.
# Skips (77) without mutter.
set -uo pipefail
BIN="$1" WINDOW="$2" INPUT="$4"
HERE="$(cd "$(dirname "$0")" && pwd)"
. "$HERE/../smoke/lib.sh"
. "$HERE/session.sh"
. "$HERE/checks.sh"
require_tools mutter Xwayland dbus-run-session wl-copy setpriv python3 xdotool ss
# The compositor first: cleanup waits for every child the script started.
trap 'wl_session_stop; cleanup' EXIT

wl_session_start mutter || { echo "FAILED: mutter did not start"; exit 1; }
echo "mutter on $WAYLAND_DISPLAY, XWayland on $DISPLAY"

# A headless mutter has no input devices; wl-copy needs a keyboard on the seat.
wl_as_compositor "$INPUT" >"$SMOKE_DIR/input.out" 2>&1 &
input_pid=$!
HELPER_PIDS+=("$input_pid")
# The helper says "started" once the devices exist, or ends saying what failed (60 s).
input_settled() { grep -q started "$SMOKE_DIR/input.out" || ! kill -0 "$input_pid" 2>/dev/null; }
wait_for 60 input_settled
if ! check "the seat has input devices" grep -q started "$SMOKE_DIR/input.out"; then
  echo "  (the input helper $(kill -0 "$input_pid" 2>/dev/null && echo "still runs" || echo "ended"), its output:)"
  sed 's/^/  | /' "$SMOKE_DIR/input.out"
fi

GDK_BACKEND=wayland "$WINDOW" qv-wayland-app >"$SMOKE_DIR/app.out" 2>&1 &
HELPER_PIDS+=($!)
app_ready() { grep -q ready "$SMOKE_DIR/app.out"; }
wait_for 60 app_ready
check "a Wayland window of another program opens" app_ready

if ! start_quorvel "$BIN"; then
  echo "FAILED: quorvel did not finish setup"; cat "$LOG"; exit 1
fi
check "the X11 platform is chosen and said once" \
  test "$(grep -c '^\[quorvel\] platform: x11 (the Wayland compositor offers no data-control' "$LOG")" = 1
main_shown() { [ -n "$(visible_window Quorvel)" ]; }
wait_for 60 main_shown
check "the dashboard is shown as an X11 window" main_shown
for title in "Quorvel Popup" "Quorvel Settings" "Quorvel Control"; do
  check "$title is an X11 window, hidden" \
    test -n "$(xdotool search --name "^$title\$" 2>/dev/null)" -a -z "$(visible_window "$title")"
done
# A window of the program on Wayland would be a Wayland client of mutter: the program keeps
# no connection to the Wayland display once it chose X11.
wayland_peers=$(wayland_connections "$QUORVEL_PID")
check "the program keeps no Wayland connection" test "$wayland_peers" = 0

tag="$RANDOM$RANDOM"
wl-copy "copied in a Wayland app on GNOME $tag"
check "a wl-copy from a Wayland client is stored" wait_rows 1
check "with its text" test "$(db_query "select content from clips")" = "copied in a Wayland app on GNOME $tag"

stop_quorvel

finish "mutter desktop test"
