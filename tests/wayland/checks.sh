# Checks of the stored clips and of the screen for the desktop scripts (after
# tests/smoke/lib.sh and session.sh).

# require_tools TOOL...: skips the script (77) when one is missing.
require_tools() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool not installed (scripts/setup.sh --test installs it)"; exit 77; }
  done
}

clip_count() { db_query "select count(*) from clips"; }
last_id() { db_query "select max(id) from clips"; }

# wait_rows N: true once the store holds N clips (30 s).
wait_rows() {
  wait_for 30 rows_are "$1" && return 0
  echo "  (the store holds $(clip_count) clips, not $1)"
  return 1
}
rows_are() { [ "$(clip_count)" = "$1" ]; }

# same_pixels ID FILE: the image clip ID decodes to exactly the RGBA pixels of FILE.
same_pixels() {
  python3 - "$DATA_DIR/quorvel.db" "$1" "$SMOKE_DIR/stored.png" <<'PY' || return 1
import base64, sqlite3, sys
content = sqlite3.connect(sys.argv[1]).execute("select content from clips where id = ?", (int(sys.argv[2]),)).fetchone()[0]
prefix = "data:image/png;base64,"
assert content.startswith(prefix), content[:40]
open(sys.argv[3], "wb").write(base64.b64decode(content[len(prefix):]))
PY
  local stored copied
  stored="$(convert "$SMOKE_DIR/stored.png" -depth 8 rgba:- | sha256sum)"
  copied="$(convert "$2" -depth 8 rgba:- | sha256sum)"
  [ "$stored" = "$copied" ]
}

# wait_clipboard TEXT: true once wl-paste gives TEXT (5 s); otherwise says what it gave.
wait_clipboard() {
  local got=""
  for _ in $(seq 1 50); do
    got="$(timeout 5 wl-paste -n 2>/dev/null)"
    [ "$got" = "$1" ] && return 0
    sleep 0.1
  done
  echo "  (the clipboard holds \"$got\")"
  return 1
}

# wayland_connections PID: how many connections process PID holds to the Wayland display.
wayland_connections() {
  ss -xpn 2>/dev/null | python3 -c '
import sys
socket, pid = sys.argv[1], "pid=%s," % sys.argv[2]
rows = [line.split() for line in sys.stdin if line.startswith("u_str")]
served = {r[5] for r in rows if len(r) > 7 and r[4] == socket}
print(sum(1 for r in rows if len(r) > 7 and pid in " ".join(r[8:]) and r[7] in served))' "$WAYLAND_DISPLAY" "$1"
}

# screen_box X Y W H [X0,Y0 X1,Y1]...: the rectangle (x y width height, layout coordinates) of
# what a screenshot of that area shows besides a #ff00ff background, with the given areas
# (corners relative to the screenshot) left out; nothing when it shows only the background.
screen_box() {
  local x="$1" y="$2" w="$3" h="$4" draws=() area
  shift 4
  for area in "$@"; do draws+=(-draw "rectangle $area"); done
  grim -t ppm -g "$x,$y ${w}x$h" "$SMOKE_DIR/box.ppm" 2>/dev/null || return 1
  convert "$SMOKE_DIR/box.ppm" -fill '#ff00ff' "${draws[@]}" -bordercolor '#ff00ff' -border 1 -fuzz 12% \
    -format '%@' info: 2>/dev/null | python3 -c '
import re, sys
m = re.fullmatch(r"(\d+)x(\d+)\+(-?\d+)\+(-?\d+)", sys.stdin.read().strip())
if m and int(m[1]) > 2 and int(m[2]) > 2:
    w, h, x, y = (int(v) for v in m.groups())
    print(int(sys.argv[1]) + x - 1, int(sys.argv[2]) + y - 1, w, h)' "$x" "$y"
}

# search_pixels X Y: a digest of the search field of the popup drawn at X,Y, a strip below
# its title row.
search_pixels() {
  grim -t ppm -g "$(( $1 + 8 )),$(( $2 + 40 )) 340x36" - 2>/dev/null | sha256sum
}

# plug_pointer CLICK_TOOL: a virtual pointer in the seat until the script ends, as a mouse
# gives one (quorvel-test-wl-click --hold).
plug_pointer() {
  mkfifo "$SMOKE_DIR/pointer.in"
  "$1" --hold <"$SMOKE_DIR/pointer.in" >"$SMOKE_DIR/pointer.out" 2>&1 &
  HELPER_PIDS+=($!)
  exec 7>"$SMOKE_DIR/pointer.in"
  for _ in $(seq 1 50); do grep -q ready "$SMOKE_DIR/pointer.out" && return 0; sleep 0.1; done
  return 1
}

# private_session_bus: a session bus of the test's own (the tray tests' configuration),
# exported in DBUS_SESSION_BUS_ADDRESS.
private_session_bus() {
  dbus-daemon --nofork --print-address=1 --config-file="$HERE/../tray/session.conf" >"$SMOKE_DIR/bus" 2>/dev/null &
  HELPER_PIDS+=($!)
  for _ in $(seq 1 50); do [ -s "$SMOKE_DIR/bus" ] && break; sleep 0.1; done
  export DBUS_SESSION_BUS_ADDRESS
  DBUS_SESSION_BUS_ADDRESS="$(head -1 "$SMOKE_DIR/bus")"
}

# finish NAME: the script's end, with the program's log on failure.
# The dashboard to the scratchpad and the test's entry window (title qv-entry) floated small in
# the bottom-left corner, an area the screenshots leave out; focus_entry gives it the focus.
park_windows() {
  for _ in $(seq 1 100); do
    wl_sway_windows | awk -F'\t' -v p="$QUORVEL_PID" '$1 == p && $4 == "Quorvel"' | grep -q . && break
    sleep 0.1
  done
  swaymsg -s "$SWAYSOCK" "[pid=$QUORVEL_PID] move scratchpad" >/dev/null
  swaymsg -s "$SWAYSOCK" "[title=qv-entry] floating enable, resize set 200 80, move position 0 720" >/dev/null
}
focus_entry() { swaymsg -s "$SWAYSOCK" "[title=qv-entry] focus" >/dev/null; }

finish() {
  if [ "$failures" -gt 0 ]; then
    echo "--- quorvel log"; cat "$LOG"
    exit 1
  fi
  echo "$1 passed"
}
