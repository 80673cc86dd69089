#!/usr/bin/env bash
# The popup shortcut and the paste queue in a headless sway session, driven as a user drives
# them: a sway key binding runs `quorvel --toggle-popup`, its keys pressed on a virtual
# keyboard (wtype) while a Wayland window has focus, opens the popup (a layer surface, found in
# screenshots over a one-colour background) beside the pointer with the keys in it, and the
# same keys close it; arrows and Enter in the popup put the chosen clip on the Wayland
# clipboard; with Universal Paste on, three wl-copy texts and three `quorvel --paste-next`
# arrive in order in a GTK entry on the Wayland display.
# Arguments: quorvel, quorvel-test-wl-click, quorvel-test-window. Skips (77) without sway or wtype.
set -uo pipefail
BIN="$1" CLICK="$2" WINDOW="$3"
HERE="$(cd "$(dirname "$0")" && pwd)"
. "$HERE/../smoke/lib.sh"
. "$HERE/session.sh"
. "$HERE/checks.sh"
require_tools sway Xwayland swaybg wl-copy wl-paste wtype grim swaymsg convert setpriv python3

# sway runs as another user here, so its binding cannot reach the program's own-user channel:
# the binding writes a line to a pipe, and a relay of the program's user runs the command.
RELAY="$(mktemp -d /tmp/qv-relay.XXXXXX)"
chmod 755 "$RELAY"
mkfifo -m 666 "$RELAY/press"
# The cursor is hidden while still, so screenshots (which draw it) show the windows alone.
export WL_SWAY_EXTRA="bindsym Control+Shift+b exec sh -c 'echo toggle > $RELAY/press'
output * bg #ff00ff solid_color
seat * hide_cursor 100"
RELAY_PID=""
# cleanup waits for every child, the compositor too: the relay and the compositor go first.
trap '[ -n "$RELAY_PID" ] && kill "$RELAY_PID" 2>/dev/null; wl_session_stop; cleanup; rm -rf "$RELAY"' EXIT

wl_session_start sway || { echo "FAILED: sway did not start"; exit 1; }
echo "sway on $WAYLAND_DISPLAY"
sway() { swaymsg -s "$SWAYSOCK" "$@" >/dev/null; }
# A process of its own, not a subshell of this script (which would share its reading of it).
QV_BIN="$BIN" QV_PRESS="$RELAY/press" QV_LOG="$SMOKE_DIR/relay.log" bash -c \
  'while :; do if read -r _ <"$QV_PRESS"; then "$QV_BIN" --toggle-popup >>"$QV_LOG" 2>&1; fi; done' </dev/null &
RELAY_PID=$!
check "the virtual pointer is plugged in" plug_pointer "$CLICK"

GDK_BACKEND=wayland "$WINDOW" qv-entry >"$SMOKE_DIR/entry.out" 2>&1 &
HELPER_PIDS+=($!)
for _ in $(seq 1 100); do grep -q ready "$SMOKE_DIR/entry.out" && break; sleep 0.1; done
focused_title() { wl_sway_windows | awk -F'\t' '$7 == "focused" {print $4}'; }
press_bound_keys() { wtype -M ctrl -M shift b -m shift -m ctrl; }

# The pointer, and the popup's rectangle beside it: 24 left of the pointer and 20 below.
sway seat - cursor set 600 200
FRAME="576 220 360 480"
# What the screen shows besides the background, leaving out the entry window's corner.
layout_box() { screen_box 0 0 1280 800 "0,720 199,799"; }
popup_shown() { [ "$(layout_box)" = "$FRAME" ]; }
# wait_popup shown|hidden: polls the screen until the popup is so, 8 s.
wait_popup() {
  local seen=""
  for _ in $(seq 1 40); do
    seen="$(layout_box)"
    if [ "$1" = shown ]; then [ "$seen" = "$FRAME" ] && return 0; else [ -z "$seen" ] && return 0; fi
    sleep 0.2
  done
  echo "  (the screen shows ${seen:-nothing} besides the background)"
  [ -n "${QUORVEL_ARTIFACTS:-}" ] && convert "$SMOKE_DIR/box.ppm" "$QUORVEL_ARTIFACTS/sway-shortcuts-failed.png"
  return 1
}
# popup_drawn PNG: the popup's rectangle in a screenshot holds a drawn page, not one colour.
popup_drawn() {
  local x y w h colours
  read -r x y w h <<<"$FRAME"
  colours="$(convert "$1" -crop "${w}x$h+$x+$y" +repage -format %k info:)"
  echo "  (the popup's ${w}x$h+$x+$y holds $colours colours)"
  [ "$colours" -gt 50 ]
}

# A first start makes the store; Universal Paste is switched on in it for the second.
start_quorvel "$BIN" || { echo "FAILED: quorvel did not finish setup"; cat "$LOG"; exit 1; }
kill -TERM "$QUORVEL_PID"; wait "$QUORVEL_PID"; QUORVEL_PID=""
python3 -c 'import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); c.execute("insert or replace into settings(key, value) values (?, ?)", ("universal_paste", "true")); c.commit()' "$DATA_DIR/quorvel.db"
start_quorvel "$BIN" || { echo "FAILED: quorvel did not start again"; cat "$LOG"; exit 1; }
check "synthetic keys through the compositor's virtual keyboard" test -z "$(grep 'synthetic keys unavailable' "$LOG")"

park_windows
for _ in $(seq 1 10); do focus_entry; sleep 0.3; [ "$(focused_title)" = qv-entry ] && break; done
check "the Wayland entry window has the focus" test "$(focused_title)" = qv-entry
[ "$(focused_title)" = qv-entry ] || wl_sway_windows
check "nothing but the background before the popup opens" wait_popup hidden
tag="$RANDOM"
texts=("first $tag" "second $tag" "third $tag")
for i in 0 1 2; do
  wl-copy "${texts[$i]}"
  check "copy $((i + 1)) is stored" wait_rows $((i + 1))
done

# The paste queue: one text per --paste-next, in order, into the focused entry.
for i in 0 1 2; do
  timeout 20 "$BIN" --paste-next >>"$SMOKE_DIR/paste.log" 2>&1
  expected="$(printf '%s' "${texts[@]:0:$((i + 1))}")"
  got=""
  for _ in $(seq 1 60); do
    got="$(grep '^text: ' "$SMOKE_DIR/entry.out" | tail -1 | cut -c7-)"
    [ "$got" = "$expected" ] && break
    sleep 0.05
  done
  check "paste $((i + 1)) arrives in the entry (\"$got\")" test "$got" = "$expected"
  sleep 0.2
done

# The popup by the bound keys, while the entry has the focus; the same keys close it.
focus_entry
press_bound_keys
check "the bound keys open the popup at $FRAME" wait_popup shown
sleep 2  # past the shortcut's debounce; the page draws
grim "$SMOKE_DIR/popup.png" 2>/dev/null && [ -n "${QUORVEL_ARTIFACTS:-}" ] && cp "$SMOKE_DIR/popup.png" "$QUORVEL_ARTIFACTS/sway-popup.png"
check "the popup's page is drawn" popup_drawn "$SMOKE_DIR/popup.png"
# Typed keys go to the popup's search, not to the entry below (the search is emptied on close).
read -r fx fy _ _ <<<"$FRAME"
before="$(search_pixels "$fx" "$fy")"
wtype "zq"
typed=0
for _ in $(seq 1 30); do [ "$(search_pixels "$fx" "$fy")" != "$before" ] && { typed=1; break; }; sleep 0.1; done
check "the popup has the keyboard focus: typed keys reach its search" test "$typed" = 1
check "typed keys do not reach the entry" test -z "$(grep '^text: .*zq' "$SMOKE_DIR/entry.out")"
press_bound_keys
check "the bound keys again close the popup" wait_popup hidden

# A pick with the keys: newest first, so Up to the top and one Down is the second text. Each
# wtype is a new virtual keyboard, which makes sway re-enter the focused popup.
wl-copy "other text $tag"
check "a later copy is stored" wait_rows 4
focus_entry
press_bound_keys
check "the bound keys open the popup again" wait_popup shown
sleep 1
for key in Up Up Up Down; do wtype -k "$key"; sleep 0.15; done
check "the popup stays open under the arrow keys" popup_shown
wtype -k Return
check "Enter hides the popup" wait_popup hidden
check "Enter puts the chosen clip on the Wayland clipboard" wait_clipboard "${texts[2]}"
sleep 1  # a watcher poll or more
check "the pick is not stored again" test "$(clip_count)" = 4

# The command lines only hand their requests over: they open no platform services of their own.
handed_over_only() {
  [ -e "$SMOKE_DIR/relay.log" ] && [ -e "$SMOKE_DIR/paste.log" ] &&
    ! grep -h 'platform:' "$SMOKE_DIR/relay.log" "$SMOKE_DIR/paste.log"
}
check "no command line opened the platform" handed_over_only

exec 7>&-
stop_quorvel

finish "sway shortcuts test"
