#!/usr/bin/env bash
# quorvel in a headless sway session (wlroots) with XWayland, started as a desktop session
# starts it (WAYLAND_DISPLAY and DISPLAY set): it chooses the Wayland platform, its windows
# are xdg_shell windows, the dashboard floats at its size, and what wl-copy copies while a
# Wayland window has focus is stored once each, in order; focus changes add nothing.
# Arguments: quorvel, quorvel-test-window, quorvel-test-wl-offer (and the mutter input tool,
# unused here). Skips (77) without sway.
set -uo pipefail
BIN="$1" WINDOW="$2" OFFER="$3"
HERE="$(cd "$(dirname "$0")" && pwd)"
. "$HERE/../smoke/lib.sh"
. "$HERE/session.sh"
. "$HERE/checks.sh"
require_tools sway Xwayland wl-copy wl-paste grim setpriv python3 convert
# The compositor first: cleanup waits for every child the script started.
trap 'wl_session_stop; cleanup' EXIT

wl_session_start sway || { echo "FAILED: sway did not start"; exit 1; }
echo "sway on $WAYLAND_DISPLAY, XWayland on $DISPLAY"

# Two windows of other programs: a native Wayland one and an X11 one through XWayland.
start_test_window() {  # start_test_window BACKEND TITLE
  GDK_BACKEND="$1" "$WINDOW" "$2" >"$SMOKE_DIR/$2.out" 2>&1 &
  HELPER_PIDS+=($!)
  for _ in $(seq 1 100); do grep -q ready "$SMOKE_DIR/$2.out" && return 0; sleep 0.1; done
  return 1
}
check "a Wayland window of another program opens" start_test_window wayland qv-wayland-app
check "an X11 window of another program opens" start_test_window x11 qv-x11-app
focus() { swaymsg -s "$SWAYSOCK" "[title=\"$1\"] focus" >/dev/null; }
focused_title() { wl_sway_windows | awk -F'\t' '$7 == "focused" {print $4}'; }

if ! start_quorvel "$BIN"; then
  echo "FAILED: quorvel did not finish setup"; cat "$LOG"; exit 1
fi
check "the Wayland platform is chosen and said once" \
  test "$(grep -c '^\[quorvel\] platform: wayland' "$LOG")" = 1
check "no GTK criticals or warnings at start" test -z "$(grep -E 'Gtk-(CRITICAL|WARNING)' "$LOG")"

main_line=""
for _ in $(seq 1 100); do
  main_line="$(wl_sway_windows | awk -F'\t' -v p="$QUORVEL_PID" '$1 == p && $4 == "Quorvel"')"
  [ -n "$main_line" ] && break
  sleep 0.1
done
echo "dashboard: $main_line"
own="$(wl_sway_windows | awk -F'\t' -v p="$QUORVEL_PID" '$1 == p')"
check "the program is a client of the Wayland display" test "$(wayland_connections "$QUORVEL_PID")" -gt 0
check "the dashboard is an xdg_shell window" test "$(echo "$main_line" | cut -f2)" = xdg_shell
check "every window of the program is an xdg_shell window" \
  test -z "$(echo "$own" | awk -F'\t' '$2 != "xdg_shell"')"
check "the dashboard floats at its size, 900x620" \
  test "$(echo "$main_line" | cut -f5,6)" = "$(printf 'floating\t900x620')"
check "the hidden windows stay hidden" test "$(echo "$own" | grep -c .)" = 1
# The page has its own window controls: the dashboard asks for client-side decorations, so
# sway draws no title bar (its border "csd") over them.
dashboard_border() {
  wl_sway_tree | python3 -c '
import json, sys
def walk(n):
    if n.get("pid") == int(sys.argv[1]) and n.get("name") == "Quorvel":
        print(n.get("border"))
    for c in n.get("nodes", []) + n.get("floating_nodes", []):
        walk(c)
walk(json.load(sys.stdin))' "$QUORVEL_PID"
}
check "the dashboard draws its own decorations" test "$(dashboard_border)" = csd
grim "$SMOKE_DIR/sway.png" 2>/dev/null && [ -n "${QUORVEL_ARTIFACTS:-}" ] && cp "$SMOKE_DIR/sway.png" "$QUORVEL_ARTIFACTS/"

focus qv-wayland-app
check "the Wayland window has the focus" test "$(focused_title)" = qv-wayland-app

tag="$RANDOM$RANDOM"
wl-copy "first wayland copy $tag"
check "a text copied in Wayland is stored" wait_rows 1
wl-copy "second wayland copy $tag"
check "a second text is stored" wait_rows 2

mkdir -p "$HOME/Pictures"
convert -size 640x540 xc: +noise Random -depth 8 "PNG24:$SMOKE_DIR/big.png"
png_bytes=$(stat -c %s "$SMOKE_DIR/big.png")
echo "PNG of $png_bytes bytes"
wl-copy --type image/png <"$SMOKE_DIR/big.png"
check "a 1 MB PNG is stored" wait_rows 3
check "the stored image has the copied pixels" same_pixels "$(last_id)" "$SMOKE_DIR/big.png"

convert -size 64x48 gradient:red-blue -depth 8 "PNG24:$HOME/Pictures/qv-shot $tag.png"
wl-copy --type text/uri-list "file://$HOME/Pictures/qv-shot%20$tag.png"
check "an image named by a uri-list is stored" wait_rows 4
check "it has the file's pixels" same_pixels "$(last_id)" "$HOME/Pictures/qv-shot $tag.png"

"$OFFER" "UTF8_STRING=hunter2 $tag" "text/plain=hunter2 $tag" "x-kde-passwordManagerHint=secret" \
  >"$SMOKE_DIR/offer.out" 2>&1 &
HELPER_PIDS+=($!)
for _ in $(seq 1 50); do grep -q offered "$SMOKE_DIR/offer.out" && break; sleep 0.1; done
check "the password manager's copy is offered" test "$(wl-paste --no-newline)" = "hunter2 $tag"
sleep 1
check "a copy marked secret is not stored" test "$(clip_count)" = 4

wl-copy --clear
sleep 1
check "a clear stores nothing" test "$(clip_count)" = 4
wl-copy "after the clear $tag"
check "the next copy is stored" wait_rows 5
expected="$(printf '%s\n' "text:first wayland copy $tag" "text:second wayland copy $tag" \
  "image:data:image/png;base64," "image:data:image/png;base64," "text:after the clear $tag")"
stored="$(db_query "select category || ':' || iif(category = 'image', substr(content, 1, 22), content) from clips order by id")"
check "each copy stored once, in order" test "$stored" = "$expected"
[ "$stored" = "$expected" ] || printf 'stored:\n%s\n' "$stored"

# Focus moving between XWayland and Wayland windows makes sway hand the clipboard to X11
# again each time; none of that is a copy.
moved=0
for i in $(seq 1 10); do
  if [ $((i % 2)) = 1 ]; then target=qv-x11-app; else target=qv-wayland-app; fi
  focus "$target"
  for _ in $(seq 1 20); do [ "$(focused_title)" = "$target" ] && { moved=$((moved + 1)); break; }; sleep 0.05; done
  sleep 0.2
done
check "ten focus changes between XWayland and Wayland windows took place" test "$moved" = 10
sleep 1
check "they add no row" test "$(clip_count)" = 5

# Nothing of the program draws with GL: the driver its EGL displays load is given back.
check "the program keeps no GL driver code resident" driver_code_gone "$QUORVEL_PID" 1024
web_pid="$(pgrep -P "$QUORVEL_PID" WebKitWebProces | head -1)"
check "its web process keeps none either" driver_code_gone "$web_pid" 1024

stop_quorvel

finish "sway desktop test"
