#!/usr/bin/env bash
# The popup at the pointer in a headless sway session with two outputs, as layer surfaces
# place it: `quorvel --toggle-popup` after the pointer moved opens the popup beside the
# pointer on the output under it (grim screenshots over a one-colour background give its
# rectangle), typed keys reach its search, Escape hides it, and so does a click into
# another window. A tray host's Activate opens the control popover under the top edge at the
# pointer, on its output. Arguments: quorvel, quorvel-test-wl-click, quorvel-test-window.
# Skips (77) without sway, grim or wtype.
set -uo pipefail
BIN="$1" CLICK="$2" WINDOW="$3"
HERE="$(cd "$(dirname "$0")" && pwd)"
. "$HERE/../smoke/lib.sh"
. "$HERE/session.sh"
. "$HERE/checks.sh"
require_tools sway Xwayland swaybg grim swaymsg wtype convert setpriv python3 dbus-daemon dbus-send
trap 'wl_session_stop; cleanup' EXIT

# The second output stands right of the first, shorter, so clamping shows at its bottom. The
# cursor is hidden while still, so screenshots (which draw it) show the windows alone.
export WL_SWAY_EXTRA="output HEADLESS-2 resolution 1024x768 position 1280,0
output * bg #ff00ff solid_color
seat * hide_cursor 100"
wl_session_start sway 1280x800 || { echo "FAILED: sway did not start"; exit 1; }
sway() { swaymsg -s "$SWAYSOCK" "$@" >/dev/null; }
sway create_output
outputs() { swaymsg -s "$SWAYSOCK" -t get_outputs | python3 -c 'import json,sys; print(" ".join("%s=%d,%d,%dx%d" % (o["name"], o["rect"]["x"], o["rect"]["y"], o["rect"]["width"], o["rect"]["height"]) for o in json.load(sys.stdin)))'; }
for _ in $(seq 1 50); do [ "$(outputs)" = "HEADLESS-1=0,0,1280x800 HEADLESS-2=1280,0,1024x768" ] && break; sleep 0.1; done
check "two outputs: $(outputs)" test "$(outputs)" = "HEADLESS-1=0,0,1280x800 HEADLESS-2=1280,0,1024x768"

check "the virtual pointer is plugged in" plug_pointer "$CLICK"
# A session bus of the test's own, where the program's tray item lives.
private_session_bus

GDK_BACKEND=wayland "$WINDOW" qv-entry >"$SMOKE_DIR/entry.out" 2>&1 &
HELPER_PIDS+=($!)
for _ in $(seq 1 100); do grep -q ready "$SMOKE_DIR/entry.out" && break; sleep 0.1; done

start_quorvel "$BIN" || { echo "FAILED: quorvel did not finish setup"; cat "$LOG"; exit 1; }
check "the pointer can be learned" test -z "$(grep 'pointer unavailable' "$LOG")"
park_windows
focus_entry

# What the screen shows besides the background, leaving out the entry window's corner and the
# strip below the shorter output.
layout_box() { screen_box 0 0 2304 800 "0,720 199,799" "1280,768 2303,799"; }
# wait_box EXPECTED: polls until the layout's box reads EXPECTED (empty: none), 8 s.
wait_box() {
  for _ in $(seq 1 40); do
    seen="$(layout_box)"
    [ "$seen" = "$1" ] && return 0
    sleep 0.2
  done
  echo "  (the screen shows ${seen:-nothing} besides the background)"
  [ -n "${QUORVEL_ARTIFACTS:-}" ] && convert "$SMOKE_DIR/box.ppm" "$QUORVEL_ARTIFACTS/sway-layer-failed.png"
  return 1
}

# Pointer, then the popup's rectangle worked out by hand: 24 left of the pointer and 20 below
# it, 360 x 480, kept 8 inside the output (above the pointer where it does not fit below).
cases=(
  "300 200|276 220 360 480|on the first output"
  "1800 150|1776 170 360 480|on the second output"
  "2290 740|1936 240 360 480|at the second output's bottom-right corner"
)
check "nothing but the background before the popup opens" wait_box ""
for c in "${cases[@]}"; do
  IFS='|' read -r at frame where <<<"$c"
  read -r px py <<<"$at"
  read -r fx fy _ _ <<<"$frame"
  focus_entry
  sway seat - cursor set "$px" "$py"
  timeout 20 "$BIN" --toggle-popup >>"$SMOKE_DIR/toggle.log" 2>&1
  check "the popup opens at $frame for the pointer at $at, $where" wait_box "$frame"
  before="$(search_pixels "$fx" "$fy")"
  sleep 0.6  # past the shortcut's debounce
  wtype "zq"
  typed=0
  for _ in $(seq 1 30); do [ "$(search_pixels "$fx" "$fy")" != "$before" ] && { typed=1; break; }; sleep 0.1; done
  check "typed keys reach the popup's search ($where)" test "$typed" = 1
  [ -n "${QUORVEL_ARTIFACTS:-}" ] && grim "$QUORVEL_ARTIFACTS/sway-layer-popup-${px}-${py}.png"
  wtype -k Escape
  check "Escape hides the popup ($where)" wait_box ""
done

# A click into another window hides the popup. sway 1.7 gives the keyboard straight back to the
# popup's on-demand layer surface when another window is focused or clicked (leave, then enter on
# the same surface), so there the popup never loses the keyboard; Escape still hides it.
sway seat - cursor set 300 200
timeout 20 "$BIN" --toggle-popup >>"$SMOKE_DIR/toggle.log" 2>&1
check "the popup opens again" wait_box "276 220 360 480"
sleep 1
"$CLICK" 100 760 2304 800  # the layout of both outputs
sway_version="$(sway --version | grep -o '[0-9][0-9.]*' | head -n 1)"
if [ "$(printf '%s\n' "$sway_version" 1.8 | sort -V | head -n 1)" = 1.8 ]; then
  check "a click into another window hides the popup" wait_box ""
else
  echo "note: sway $sway_version keeps the keyboard on the popup; the click check runs from 1.8"
  wtype -k Escape
  check "Escape hides the popup after the click" wait_box ""
fi

# The control popover: what a tray host sends on a click. Hosts on Wayland give points of
# their own (here 0,0); the popover goes where the pointer is, 16 + 8 below it (no icon
# rectangle), its centre at the pointer kept 8 inside the output, 280 wide.
activate() {
  dbus-send --session --print-reply --dest="org.kde.StatusNotifierItem-$QUORVEL_PID-1" /StatusNotifierItem \
    org.kde.StatusNotifierItem.Activate int32:0 int32:0 >/dev/null 2>&1
}
popover_at() {
  for _ in $(seq 1 40); do
    read -r bx by bw bh <<<"$(layout_box)"
    [ "${bx:-}" = "$1" ] && [ "$by" = "$2" ] && [ "$bw" = 280 ] && [ "$bh" -ge 200 ] && [ "$bh" -le 720 ] && return 0
    sleep 0.2
  done
  echo "  (the screen shows ${bx:-nothing} ${by:-} ${bw:-} ${bh:-} besides the background)"
  return 1
}
popovers=(
  "600 10|468 34|below the pointer on the first output"
  "1300 4|1288 28|on the second output, kept 8 inside its left edge"
)
for c in "${popovers[@]}"; do
  IFS='|' read -r at spot where <<<"$c"
  read -r px py <<<"$at"
  read -r sx sy <<<"$spot"
  sway seat - cursor set "$px" "$py"
  sleep 0.5  # apart from the last case's Activate: two within the double-click time are a double click
  check "the tray item answers Activate ($where)" activate
  check "the control popover opens at $spot, $where" popover_at "$sx" "$sy"
  [ -n "${QUORVEL_ARTIFACTS:-}" ] && grim "$QUORVEL_ARTIFACTS/sway-layer-control-${px}-${py}.png"
  sleep 0.5  # apart from the first, so not a double click
  activate
  check "a second Activate hides the popover ($where)" wait_box ""
done

exec 7>&-
stop_quorvel
finish "sway layer-shell popup test"
