#!/usr/bin/env bash
# waybar, a real StatusNotifierItem host, in a headless sway session: it shows the program's
# tray icon (a grim screenshot of the bar holds the icon's pixels), and a click on the icon
# opens the control popover with its page drawn, as a layer surface under the bar at the
# click. Arguments: quorvel, quorvel-test-wl-click.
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

# A one-colour background, so screenshots show the popover's rectangle.
export WL_SWAY_EXTRA="output * bg #ff00ff solid_color
seat * hide_cursor 100"
wl_session_start sway 1280x800 || { echo "FAILED: sway did not start"; exit 1; }

# A mouse plugged in for the whole test (the clicks' own pointer comes and goes).
check "a virtual pointer is plugged in" plug_pointer "$CLICK"
# A session bus of the test's own, shared by waybar (watcher and host) and the program.
private_session_bus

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

# What the screen shows below the bar besides the background.
popover_box() { screen_box 0 32 1280 768; }
# The dashboard out of the way.
swaymsg -s "$SWAYSOCK" "[pid=$QUORVEL_PID] move scratchpad" >/dev/null
for _ in $(seq 1 25); do [ -z "$(popover_box)" ] && break; sleep 0.2; done
check "nothing below the bar before the click" test -z "$(popover_box)"

# A click on the icon (a virtual pointer's, as a mouse gives it) opens the control popover:
# below the bar, its top 16 + 8 below the click (a host that gives no icon rectangle), its
# centre at the click but kept 8 inside the output: at x 1280 - 280 - 8 = 992. waybar's own
# click point is relative to its tray, which would put it at the output's left edge.
cx=$(((x0 + x1) / 2)) cy=$(((y0 + y1) / 2))
check "the click is made" "$CLICK" "$cx" "$cy" 1280 800
# The pointer leaves the icon, and waybar's tooltip with it.
swaymsg -s "$SWAYSOCK" seat - cursor set 200 600 >/dev/null
placed() {
  [ "${px:-}" = 992 ] && [ "$py" = $((cy + 24)) ] && [ "$pw" = 280 ] && [ "$ph" -ge 200 ] && [ "$ph" -le 720 ]
}
# The page fits the window to its menu (a page that never got its size reports a sliver and
# the window grows to the output's height).
for _ in $(seq 1 40); do
  read -r px py pw ph <<<"$(popover_box)"
  placed && break
  sleep 0.25
done
echo "popover: ${pw:-?}x${ph:-?} at ${px:-?},${py:-?} for a click at $cx,$cy"
check "a click on the icon opens the popover at (992, $((cy + 24))), 280 wide, 200 to 720 high" placed
popover_colours() {
  grim "$SMOKE_DIR/popover.png" 2>/dev/null || return 1
  convert "$SMOKE_DIR/popover.png" -crop "${pw}x${ph}+${px}+${py}" +repage -unique-colors -format '%w' info: 2>/dev/null
}
colours=0
for _ in $(seq 1 20); do colours="$(popover_colours)"; [ "${colours:-0}" -gt 16 ] && break; sleep 0.25; done
[ -n "${QUORVEL_ARTIFACTS:-}" ] && cp "$SMOKE_DIR/popover.png" "$QUORVEL_ARTIFACTS/sway-waybar-popover.png"
echo "colours in the popover: ${colours:-0}"
check "the popover is drawn (its pixels are not one flat colour)" test "${colours:-0}" -gt 16

# A second click closes it, and the popover leaves nothing behind.
check "the second click is made" "$CLICK" "$cx" "$cy" 1280 800
for _ in $(seq 1 25); do [ -z "$(popover_box)" ] && break; sleep 0.2; done
check "a second click on the icon hides the popover" test -z "$(popover_box)"

exec 7>&-
finish "sway tray test"
