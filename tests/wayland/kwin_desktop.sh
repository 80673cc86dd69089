#!/usr/bin/env bash
# quorvel in a headless KWin session (KDE Plasma's compositor, layer-shell version 3: no
# on-demand keyboard), started as a Plasma session starts it: the Wayland platform; wl-copy
# texts, a PNG and a password manager's copy (not stored); `quorvel --toggle-popup` maps the
# popup as a layer surface with the keyboard, keys typed on the seat (KWin's fake input) reach
# its search and Enter puts the found clip on the clipboard; the paste queue presses
# Control+V through a RemoteDesktop portal (a fake one on the program's private bus); the tray
# icon registers with a StatusNotifierWatcher (a fake one) and its activation shows the
# control popover. The program's Wayland requests (WAYLAND_DEBUG) show what it mapped.
# Arguments: quorvel, quorvel-test-window, quorvel-test-wl-offer, quorvel-test-kwin-keys.
# Skips (77) without kwin_wayland.
set -uo pipefail
BIN="$1" WINDOW="$2" OFFER="$3" KEYS="$4"
HERE="$(cd "$(dirname "$0")" && pwd)"
. "$HERE/../smoke/lib.sh"
. "$HERE/session.sh"
. "$HERE/checks.sh"
require_tools kwin_wayland dbus-run-session dbus-daemon dbus-send wl-copy wl-paste setpriv python3 convert
/usr/bin/python3 -c 'import dbus, gi' 2>/dev/null || { echo "SKIP: python3-dbus not installed (scripts/setup.sh --test installs it)"; exit 77; }
# The compositor first: cleanup waits for every child the script started.
trap 'wl_session_stop; cleanup' EXIT

wl_session_start kwin || { echo "FAILED: kwin did not start"; exit 1; }
echo "kwin on $WAYLAND_DISPLAY"
# wl-copy without --type asks xdg-mime, which under KDE calls tools a headless set lacks.
export XDG_CURRENT_DESKTOP=KDE
wlcopy() { env -u XDG_CURRENT_DESKTOP wl-copy "$@"; }
# Keys on the seat: KWin offers its fake input only to clients whose program it can read.
keys() { wl_as_compositor "$KEYS" "$@" >>"$SMOKE_DIR/keys.out" 2>&1; }

# The program's session bus, with the portal and the panel's watcher a Plasma session has.
private_session_bus
/usr/bin/python3 "$HERE/../portal/fake_portal.py" "$SMOKE_DIR/portal.log" >"$SMOKE_DIR/portal.out" 2>&1 &
HELPER_PIDS+=($!)
/usr/bin/python3 -u "$HERE/fake_watcher.py" >"$SMOKE_DIR/watcher.out" 2>&1 &
HELPER_PIDS+=($!)
fakes_ready() { grep -q ready "$SMOKE_DIR/portal.out" && grep -q ready "$SMOKE_DIR/watcher.out"; }
for _ in $(seq 1 100); do fakes_ready && break; sleep 0.1; done
check "the fake portal and watcher are on the bus" fakes_ready

# layer_state NAMESPACE: of the program's last layer surface of that namespace, from its
# requests: "mapped" (a buffer attached, not destroyed), "unmapped" (no buffer yet), "gone"
# (destroyed) or "none"; then the keyboard interactivity it asked for; then "keyboard" when the
# keyboard entered it last.
layer_state() {
  python3 - "$LOG" "$1" <<'PY'
import re, sys
ns = sys.argv[2]
layer = surface = keyboard = None
state, interactivity = "none", "-"
for line in open(sys.argv[1], errors="replace"):
    m = re.search(r'-> zwlr_layer_shell_v1@\d+\.get_layer_surface\(new id zwlr_layer_surface_v1@(\d+), wl_surface@(\d+), .*"([^"]*)"\)', line)
    if m:
        if m[3] == ns:
            layer, surface, state, interactivity = m[1], m[2], "unmapped", "-"
        continue
    if not layer:
        continue
    if re.search(r'-> zwlr_layer_surface_v1@%s\.destroy\(' % layer, line):
        state = "gone"
    elif state == "unmapped" and re.search(r'-> wl_surface@%s\.attach\(wl_buffer@' % surface, line):
        state = "mapped"
    elif m := re.search(r'-> zwlr_layer_surface_v1@%s\.set_keyboard_interactivity\((\d)\)' % layer, line):
        interactivity = m[1]
    elif m := re.search(r'wl_keyboard@\d+\.(enter|leave)\(\d+, wl_surface@(\d+)', line):
        keyboard = m[2] if m[1] == "enter" else (None if keyboard == m[2] else keyboard)
print(state, interactivity, "keyboard" if state == "mapped" and keyboard == surface else "-")
PY
}
# wait_layer NAMESPACE STATE: polls layer_state until it reads STATE (10 s).
wait_layer() {
  local seen=""
  for _ in $(seq 1 100); do
    seen="$(layer_state "$1")"
    [ "$seen" = "$2" ] && return 0
    sleep 0.1
  done
  echo "  ($1: $seen)"
  return 1
}

GDK_BACKEND=wayland "$WINDOW" qv-entry >"$SMOKE_DIR/entry.out" 2>&1 &
HELPER_PIDS+=($!)
for _ in $(seq 1 100); do grep -q ready "$SMOKE_DIR/entry.out" && break; sleep 0.1; done
check "a Wayland window of another program opens" grep -q ready "$SMOKE_DIR/entry.out"

# A first start makes the store; Universal Paste is switched on in it for the second.
start_quorvel "$BIN" || { echo "FAILED: quorvel did not finish setup"; cat "$LOG"; exit 1; }
kill -TERM "$QUORVEL_PID"; wait "$QUORVEL_PID"; QUORVEL_PID=""
python3 -c 'import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); c.execute("insert or replace into settings(key, value) values (?, ?)", ("universal_paste", "true")); c.commit()' "$DATA_DIR/quorvel.db"
start_quorvel env WAYLAND_DEBUG=1 "$BIN" || { echo "FAILED: quorvel did not start again"; cat "$LOG"; exit 1; }
check "the Wayland platform is chosen" grep -q '^\[quorvel\] platform: wayland' "$LOG"
check "no warning about the keyboard interactivity KWin lacks" test -z "$(grep 'on-demand keyboard' "$LOG")"

tag="$RANDOM$RANDOM"
wlcopy --type text/plain "first kde copy $tag"
check "a text copied in a Wayland app is stored" wait_rows 1
wlcopy --type text/plain "second kde copy $tag"
check "a second text is stored" wait_rows 2
convert -size 320x200 xc: +noise Random -depth 8 "PNG24:$SMOKE_DIR/shot.png"
wlcopy --type image/png <"$SMOKE_DIR/shot.png"
check "a PNG is stored" wait_rows 3
check "the stored image has the copied pixels" same_pixels "$(last_id)" "$SMOKE_DIR/shot.png"
"$OFFER" "text/plain=hunter2 $tag" "x-kde-passwordManagerHint=secret" >"$SMOKE_DIR/offer.out" 2>&1 &
HELPER_PIDS+=($!)
for _ in $(seq 1 50); do grep -q offered "$SMOKE_DIR/offer.out" && break; sleep 0.1; done
check "the password manager's copy is offered" test "$(wl-paste --no-newline)" = "hunter2 $tag"
sleep 1
check "a copy marked secret is not stored" test "$(clip_count)" = 3

# The popup by the command a desktop binding runs: a layer surface, mapped, asking for the
# keyboard exclusively (KWin has no on-demand keyboard), and given it.
check "--toggle-popup hands over" timeout 20 "$BIN" --toggle-popup
check "the popup is mapped with the keyboard" wait_layer quorvel-popup "mapped 1 keyboard"
sleep 1
check "it stays shown" test "$(layer_state quorvel-popup)" = "mapped 1 keyboard"
# Typed keys reach its search, not the window behind: Enter then copies the one clip found.
check "keys are typed on the seat" keys "first" Return
check "Enter hides the popup" wait_layer quorvel-popup "gone 1 -"
check "the clip found by the typed search is on the clipboard" wait_clipboard "first kde copy $tag"
check "typed keys do not reach the window behind" test -z "$(grep '^text: .*first' "$SMOKE_DIR/entry.out")"
check "--toggle-popup opens it again" timeout 20 "$BIN" --toggle-popup
check "the popup is mapped again" wait_layer quorvel-popup "mapped 1 keyboard"
check "--toggle-popup closes it" timeout 20 "$BIN" --toggle-popup
check "the popup is gone" wait_layer quorvel-popup "gone 1 -"

# The paste queue (every text copied since the start, oldest first): each --paste-next sets
# the next text and presses Control+V on the portal.
presses() { grep -c '"call": "NotifyKeyboardKeycode", "keycode": 47, "state": 1' "$SMOKE_DIR/portal.log" 2>/dev/null; }
texts=("first kde copy $tag" "second kde copy $tag")
for i in 0 1; do
  check "--paste-next $((i + 1)) is done" timeout 20 "$BIN" --paste-next
  for _ in $(seq 1 50); do [ "$(presses)" = $((i + 1)) ] && break; sleep 0.1; done
  check "paste $((i + 1)) presses V on the portal" test "$(presses)" = $((i + 1))
  check "with \"${texts[$i]}\" on the clipboard" wait_clipboard "${texts[$i]}"
done
check "through a started RemoteDesktop session" grep -q '"call": "Start"' "$SMOKE_DIR/portal.log"
check "Control is held around each V" test "$(grep -c '"keycode": 29, "state": 1' "$SMOKE_DIR/portal.log")" = 2

# The tray: the running instance's item registers with the watcher; its activation shows the
# control popover.
item="org.kde.StatusNotifierItem-$QUORVEL_PID-1"
for _ in $(seq 1 50); do grep -q "^registered $item" "$SMOKE_DIR/watcher.out" && break; sleep 0.1; done
check "the tray item is registered with the watcher" grep -q "^registered $item" "$SMOKE_DIR/watcher.out"
check "the item takes Activate" dbus-send --session --print-reply --dest="$item" /StatusNotifierItem \
  org.kde.StatusNotifierItem.Activate int32:1200 int32:10
check "activating the icon maps the control popover" wait_layer quorvel-control "mapped 1 keyboard"

stop_quorvel

# No road for synthetic keys (no portal answers): the start says what is missing and what to
# install, and --paste-next fails saying why; with Universal Paste off it fails saying that.
# paste_refused: runs --paste-next, true when it failed with the given words on its output.
paste_refused() {
  local out rc
  out="$(timeout 20 "$BIN" --paste-next 2>&1)"
  rc=$?
  echo "  (exit $rc: $out)"
  [ "$rc" != 0 ] && grep -q "$1" <<<"$out"
}
export DBUS_SESSION_BUS_ADDRESS=disabled:
start_quorvel "$BIN" || { echo "FAILED: quorvel did not start without a portal"; cat "$LOG"; exit 1; }
check "the start names the missing road and what to install" \
  grep -q 'synthetic keys unavailable: .*no RemoteDesktop portal answers; install xdg-desktop-portal .*xdg-desktop-portal-kde' "$LOG"
check "--paste-next without a road fails and says why" paste_refused "^quorvel: nothing was pasted: .*xdg-desktop-portal-kde"
stop_quorvel
python3 -c 'import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); c.execute("update settings set value = ? where key = ?", ("false", "universal_paste")); c.commit()' "$DATA_DIR/quorvel.db"
start_quorvel "$BIN" || { echo "FAILED: quorvel did not start again"; cat "$LOG"; exit 1; }
check "--paste-next with Universal Paste off fails and says so" paste_refused "^quorvel: Universal Paste is off"
stop_quorvel

finish "kwin desktop test"
