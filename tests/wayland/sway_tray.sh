#!/usr/bin/env bash
# waybar, a real StatusNotifierItem host, in a headless sway session: it shows the program's
# tray icon (a grim screenshot of the bar holds the icon's pixels), and a click on the icon
# opens the control popover with its page drawn. Arguments: quorvel, quorvel-test-wl-click.
# Skips (77) without sway or waybar.
set -uo pipefail
BIN="$1" CLICK="$2"
HERE="$(cd "$(dirname "$0")" && pwd)"
for tool in sway Xwayland waybar grim swaymsg dbus-daemon dbus-send setpriv python3 convert; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool not installed (scripts/setup.sh --test installs it)"; exit 77; }
done
. "$HERE/../smoke/lib.sh"
. "$HERE/session.sh"
. "$HERE/checks.sh"
# The compositor first: cleanup waits for every child of this shell, the compositor's included.
trap 'wl_session_stop; cleanup' EXIT

wl_session_start sway 1280x800 || { echo "FAILED: sway did not start"; exit 1; }

# A session bus of the test's own, shared by waybar (watcher and host) and the program.
dbus-daemon --nofork --print-address=1 --config-file="$HERE/../tray/session.conf" >"$SMOKE_DIR/bus" 2>/dev/null &
HELPER_PIDS+=($!)
for _ in $(seq 1 50); do [ -s "$SMOKE_DIR/bus" ] && break; sleep 0.1; done
export DBUS_SESSION_BUS_ADDRESS
DBUS_SESSION_BUS_ADDRESS="$(head -1 "$SMOKE_DIR/bus")"

has_watcher() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.kde.StatusNotifierWatcher 2>/dev/null | grep -q 'boolean true'
}
registered_items() {
  dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
    org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher \
    string:RegisteredStatusNotifierItems 2>/dev/null
}

# A bar of one flat colour with only the tray in it.
cat >"$SMOKE_DIR/waybar.json" <<'JSON'
{"layer": "top", "position": "top", "height": 32, "modules-right": ["tray"],
 "tray": {"icon-size": 24, "spacing": 4}}
JSON
cat >"$SMOKE_DIR/waybar.css" <<'CSS'
* { border: none; border-radius: 0; min-height: 0; }
window#waybar { background: #101010; }
#tray { padding: 0 8px; }
CSS
waybar -c "$SMOKE_DIR/waybar.json" -s "$SMOKE_DIR/waybar.css" >"$SMOKE_DIR/waybar.log" 2>&1 &
HELPER_PIDS+=($!)
for _ in $(seq 1 100); do has_watcher && break; sleep 0.1; done
check "waybar runs the StatusNotifierWatcher" has_watcher

if ! start_quorvel "$BIN"; then
  echo "FAILED: quorvel did not finish setup"; cat "$LOG"; exit 1
fi
item="org.kde.StatusNotifierItem-$QUORVEL_PID-1"
for _ in $(seq 1 100); do registered_items | grep -q "$item" && break; sleep 0.1; done
check "the program's item is registered with waybar's watcher" eval 'registered_items | grep -q "$item"'

# The bar shows the icon: the pixels of the bar that are not its background, as a box.
icon_box() {
  grim "$SMOKE_DIR/bar.png" 2>/dev/null || return 1
  convert "$SMOKE_DIR/bar.png" -crop 1280x32+0+0 +repage -depth 8 rgb:- | python3 -c '
import sys
data = sys.stdin.buffer.read()
xs, ys = [], []
for i in range(0, len(data), 3):
    r, g, b = data[i:i + 3]
    if max(abs(r - 16), abs(g - 16), abs(b - 16)) > 40:
        xs.append(i // 3 % 1280); ys.append(i // 3 // 1280)
if len(xs) >= 100:
    print(min(xs), min(ys), max(xs), max(ys), len(xs))'
}
box=""
for _ in $(seq 1 100); do box="$(icon_box)"; [ -n "$box" ] && break; sleep 0.1; done
[ -n "${QUORVEL_ARTIFACTS:-}" ] && cp "$SMOKE_DIR/bar.png" "$QUORVEL_ARTIFACTS/sway-waybar-tray.png"
echo "icon in the bar: ${box:-none} (left top right bottom pixels)"
check "the bar shows the icon" test -n "$box"
read -r x0 y0 x1 y1 _ <<<"${box:-0 0 0 0 0}"
check "the icon is at the bar's right end, about 24 px square" \
  test "$x1" -gt 1200 -a $((x1 - x0)) -le 26 -a $((y1 - y0)) -le 26 -a $((x1 - x0)) -ge 12

# A click on the icon (a virtual pointer's, as a mouse gives it) opens the control popover.
control_shown() { wl_sway_windows | awk -F'\t' -v p="$QUORVEL_PID" '$1 == p && $4 == "Quorvel Control"' | grep -q .; }
check "the click is made" "$CLICK" $(((x0 + x1) / 2)) $(((y0 + y1) / 2)) 1280 800
for _ in $(seq 1 40); do control_shown && break; sleep 0.25; done
check "a click on the icon opens the control popover" control_shown

# The popover shows its page: the page fitted the window to its menu (a page that never got
# its size reports a sliver and the window grows to the output's height), and the window's
# pixels in a screenshot are the menu's, not one flat colour.
control_rect() {
  wl_sway_tree | python3 -c '
import json, sys
def walk(n):
    if n.get("pid") == int(sys.argv[1]) and n.get("name") == "Quorvel Control":
        r, w = n["rect"], n["window_rect"]
        print(r["x"] + w["x"], r["y"] + w["y"], w["width"], w["height"]); sys.exit()
    for c in n.get("nodes", []) + n.get("floating_nodes", []): walk(c)
walk(json.load(sys.stdin))' "$QUORVEL_PID"
}
popover_colours() {
  grim "$SMOKE_DIR/popover.png" 2>/dev/null || return 1
  convert "$SMOKE_DIR/popover.png" -crop "${pw}x${ph}+${px}+${py}" +repage -unique-colors -format '%w' info: 2>/dev/null
}
fitted() { read -r px py pw ph <<<"$(control_rect)"; [ -n "${ph:-}" ] && [ "$ph" -ge 200 ] && [ "$ph" -le 720 ] && [ "$pw" = 280 ]; }
for _ in $(seq 1 40); do fitted && break; sleep 0.25; done
echo "popover window: ${pw:-?}x${ph:-?} at ${px:-?},${py:-?}"
check "the popover's page fitted its window (280 wide, 200 to 720 high)" fitted
colours=0
for _ in $(seq 1 20); do colours="$(popover_colours)"; [ "${colours:-0}" -gt 16 ] && break; sleep 0.25; done
[ -n "${QUORVEL_ARTIFACTS:-}" ] && cp "$SMOKE_DIR/popover.png" "$QUORVEL_ARTIFACTS/sway-waybar-popover.png"
echo "colours in the popover: ${colours:-0}"
check "the popover is drawn (its pixels are not one flat colour)" test "${colours:-0}" -gt 16

finish "sway tray test"
