# A headless Wayland session for tests, to be sourced:
#   . tests/wayland/session.sh
#   wl_session_start sway      # or: wl_session_start mutter
#   ... WAYLAND_DISPLAY, DISPLAY (XWayland), SWAYSOCK (sway), XAUTHORITY (mutter) exported ...
#   wl_session_stop            # also run on EXIT
# The compositor runs as an unprivileged user (sway refuses root) with a runtime folder of
# its own; clients run as the caller with a private runtime folder and reach the compositor
# by the absolute path in WAYLAND_DISPLAY. XWayland takes the first free display number.
# Needs: sway (with xwayland) or mutter, setpriv, python3.

WL_SESSION_DIR=""
WL_COMPOSITOR_PID=""
WL_USER="${WL_USER:-65534}"

wl_log() { echo "[wayland-session] $*" >&2; }

# wl_session_start sway|mutter [WIDTHxHEIGHT]: 0 when the session is up with XWayland.
wl_session_start() {
  local kind="$1" size="${2:-1280x800}"
  WL_SESSION_DIR="$(mktemp -d /tmp/qv-wl-session.XXXXXX)"
  chmod 755 "$WL_SESSION_DIR"
  local runtime="$WL_SESSION_DIR/compositor-runtime"
  mkdir -m 700 "$runtime"
  chown "$WL_USER:$WL_USER" "$runtime"
  export XDG_RUNTIME_DIR="$WL_SESSION_DIR/client-runtime"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  local base_env=(env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$runtime" XDG_RUNTIME_DIR="$runtime"
    DBUS_SESSION_BUS_ADDRESS=disabled: NO_AT_BRIDGE=1)
  case "$kind" in
    sway)
      cat >"$WL_SESSION_DIR/sway.conf" <<EOF
xwayland enable
output HEADLESS-1 resolution $size position 0,0
default_border none
# The caller's clients may use XWayland too; the file tells the caller it is up.
exec sh -c 'xhost +si:localuser:$(id -un) >/dev/null && printf %s "\$DISPLAY" > $runtime/display'
EOF
      chmod 644 "$WL_SESSION_DIR/sway.conf"
      setpriv --reuid="$WL_USER" --regid="$WL_USER" --clear-groups "${base_env[@]}" \
        WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
        sway -c "$WL_SESSION_DIR/sway.conf" >"$WL_SESSION_DIR/compositor.log" 2>&1 &
      WL_COMPOSITOR_PID=$!
      ;;
    mutter)
      wl_start_mutter "$runtime" "$size" || return 1
      ;;
    *)
      wl_log "unknown compositor $kind"
      return 1
      ;;
  esac
  local socket=""
  for _ in $(seq 1 100); do
    socket="$(find "$runtime" -maxdepth 1 -type s -name 'wayland-*' ! -name '*.lock' 2>/dev/null | head -1)"
    [ -n "$socket" ] && break
    kill -0 "$WL_COMPOSITOR_PID" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$socket" ]; then
    wl_log "$kind did not start"; cat "$WL_SESSION_DIR/compositor.log" >&2
    return 1
  fi
  export WAYLAND_DISPLAY="$socket"
  if [ "$kind" = sway ]; then
    export SWAYSOCK
    SWAYSOCK="$(find "$runtime" -maxdepth 1 -type s -name 'sway-ipc.*' | head -1)"
    for _ in $(seq 1 50); do [ -s "$runtime/display" ] && break; sleep 0.1; done
    export DISPLAY
    DISPLAY="$(cat "$runtime/display" 2>/dev/null)"
  else
    export DISPLAY=""
    for _ in $(seq 1 100); do
      DISPLAY="$(wl_mutter_display)"
      [ -n "$DISPLAY" ] && break
      sleep 0.1
    done
    # mutter's XWayland asks for the cookie it wrote.
    export XAUTHORITY
    XAUTHORITY="$(find "$runtime" -maxdepth 1 -name '.mutter-Xwaylandauth.*' | head -1)"
  fi
  if [ -z "${DISPLAY:-}" ]; then
    wl_log "no XWayland display"; cat "$WL_SESSION_DIR/compositor.log" >&2
    return 1
  fi
  return 0
}

# mutter (GNOME) with a session bus of its own; it starts XWayland and says which display.
wl_start_mutter() {
  local runtime="$1" size="$2"
  setpriv --reuid="$WL_USER" --regid="$WL_USER" --clear-groups env -i PATH=/usr/local/bin:/usr/bin:/bin \
    HOME="$runtime" XDG_RUNTIME_DIR="$runtime" NO_AT_BRIDGE=1 \
    dbus-run-session -- mutter --wayland --headless --virtual-monitor "$size" --wayland-display wayland-qv \
    >"$WL_SESSION_DIR/compositor.log" 2>&1 &
  WL_COMPOSITOR_PID=$!
}

# The X display mutter's XWayland serves, from mutter's log.
wl_mutter_display() {
  sed -n 's/.*[Uu]sing public X11 display \(:[0-9]*\).*/\1/p' "$WL_SESSION_DIR/compositor.log" | head -1
}

wl_session_stop() {
  if [ -n "$WL_COMPOSITOR_PID" ]; then
    kill "$WL_COMPOSITOR_PID" 2>/dev/null
    for _ in $(seq 1 30); do kill -0 "$WL_COMPOSITOR_PID" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$WL_COMPOSITOR_PID" 2>/dev/null
    wait "$WL_COMPOSITOR_PID" 2>/dev/null
  fi
  WL_COMPOSITOR_PID=""
  [ -n "$WL_SESSION_DIR" ] && rm -rf "$WL_SESSION_DIR"
  WL_SESSION_DIR=""
}

# wl_sway_tree: sway's window tree as JSON.
wl_sway_tree() { swaymsg -s "$SWAYSOCK" -t get_tree 2>/dev/null; }

# wl_sway_windows: one line per mapped top-level window, tab-separated: pid, shell, app_id (or X
# class), title, floating or tiled, WxH of its content, focused or -.
wl_sway_windows() {
  wl_sway_tree | python3 -c '
import json, sys
def walk(n, floating=False):
    if n.get("type") in ("con", "floating_con") and n.get("pid"):
        name = n.get("app_id") or (n.get("window_properties") or {}).get("class") or "-"
        r = n.get("window_rect", {})
        print("%d\t%s\t%s\t%s\t%s\t%dx%d\t%s" % (n["pid"], n.get("shell"), name, n.get("name"), "floating" if floating else "tiled",
              r.get("width", 0), r.get("height", 0), "focused" if n.get("focused") else "-"))
    for c in n.get("nodes", []): walk(c, floating)
    for c in n.get("floating_nodes", []): walk(c, True)
walk(json.load(sys.stdin))'
}
