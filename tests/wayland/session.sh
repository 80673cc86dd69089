# A headless Wayland session for tests, to be sourced:
#   . tests/wayland/session.sh
#   wl_session_start sway      # or: wl_session_start mutter, wl_session_start kwin
#   (WL_SWAY_EXTRA: more lines for sway's configuration, key bindings for example)
#   ... WAYLAND_DISPLAY, DISPLAY (XWayland; none on kwin), SWAYSOCK (sway), XAUTHORITY (mutter)
#   exported ...
#   wl_session_stop            # also run on EXIT
# The compositor runs as an unprivileged user (sway refuses root) with a runtime folder of
# its own; clients run as the caller with a private runtime folder and reach the compositor
# by the absolute path in WAYLAND_DISPLAY. XWayland takes the first free display number.
# Needs: sway (with xwayland), mutter or kwin_wayland, setpriv, python3.

WL_SESSION_DIR=""
WL_COMPOSITOR_PID=""
WL_USER="${WL_USER:-65534}"

wl_log() { echo "[wayland-session] $*" >&2; }

# wl_session_start sway|mutter|kwin [WIDTHxHEIGHT]: 0 when the session is up (with XWayland,
# but for kwin).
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
${WL_SWAY_EXTRA:-}
EOF
      chmod 644 "$WL_SESSION_DIR/sway.conf"
      setsid setpriv --reuid="$WL_USER" --regid="$WL_USER" --clear-groups "${base_env[@]}" \
        WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
        sway -c "$WL_SESSION_DIR/sway.conf" >"$WL_SESSION_DIR/compositor.log" 2>&1 &
      WL_COMPOSITOR_PID=$!
      ;;
    mutter)
      wl_start_mutter "$runtime" "$size" || return 1
      ;;
    kwin)
      wl_start_kwin "$runtime" "$size" || return 1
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
  if [ "$kind" = kwin ]; then
    unset DISPLAY
    return 0
  fi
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
  setsid setpriv --reuid="$WL_USER" --regid="$WL_USER" --clear-groups env -i PATH=/usr/local/bin:/usr/bin:/bin \
    HOME="$runtime" XDG_RUNTIME_DIR="$runtime" NO_AT_BRIDGE=1 \
    dbus-run-session -- sh -c "printf %s \"\$DBUS_SESSION_BUS_ADDRESS\" > $runtime/bus
      exec mutter --wayland --headless --virtual-monitor $size --wayland-display wayland-qv" \
    >"$WL_SESSION_DIR/compositor.log" 2>&1 &
  WL_COMPOSITOR_PID=$!
}

# KWin with a session bus of its own. Its binary carries a file capability that a container
# may refuse to run: a copy (which has none) runs instead. KWin trusts every client with its
# fake-input protocol here. No XWayland: it needs the shared /tmp/.X11-unix, which may be
# missing, and nothing under test needs it.
wl_start_kwin() {
  local runtime="$1" size="$2" kwin
  kwin="$(command -v kwin_wayland)" || return 1
  mkdir -m 755 "$WL_SESSION_DIR/bin"
  cp "$kwin" "$WL_SESSION_DIR/bin/kwin_wayland"
  setsid setpriv --reuid="$WL_USER" --regid="$WL_USER" --clear-groups env -i PATH=/usr/local/bin:/usr/bin:/bin \
    HOME="$runtime" XDG_RUNTIME_DIR="$runtime" NO_AT_BRIDGE=1 KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 \
    dbus-run-session -- sh -c "printf %s \"\$DBUS_SESSION_BUS_ADDRESS\" > $runtime/bus
      exec $WL_SESSION_DIR/bin/kwin_wayland --virtual --no-lockscreen --width ${size%x*} --height ${size#*x} --socket wayland-qv" \
    >"$WL_SESSION_DIR/compositor.log" 2>&1 &
  WL_COMPOSITOR_PID=$!
}

# wl_as_compositor COMMAND...: runs COMMAND as the compositor's user on its session bus
# (mutter's RemoteDesktop interface gives the seat input devices; KWin offers its fake input
# only to clients whose program it can read, which the caller's may not be).
wl_as_compositor() {
  local runtime="$WL_SESSION_DIR/compositor-runtime"
  setpriv --reuid="$WL_USER" --regid="$WL_USER" --clear-groups env -i PATH=/usr/local/bin:/usr/bin:/bin \
    HOME="$runtime" XDG_RUNTIME_DIR="$runtime" DBUS_SESSION_BUS_ADDRESS="$(cat "$runtime/bus")" \
    WAYLAND_DISPLAY="${WAYLAND_DISPLAY:-}" "$@"
}

# The X display mutter's XWayland serves, from mutter's log.
wl_mutter_display() {
  sed -n 's/.*[Uu]sing public X11 display \(:[0-9]*\).*/\1/p' "$WL_SESSION_DIR/compositor.log" | head -1
}

# Ends the compositor with everything it started (its own session, made by setsid in place
# of the background job, as in any script: XWayland, and
# mutter's session bus, which dbus-run-session would leave behind).
wl_session_stop() {
  if [ -n "$WL_COMPOSITOR_PID" ]; then
    kill -TERM -- "-$WL_COMPOSITOR_PID" 2>/dev/null
    for _ in $(seq 1 30); do kill -0 -- "-$WL_COMPOSITOR_PID" 2>/dev/null || break; sleep 0.1; done
    kill -KILL -- "-$WL_COMPOSITOR_PID" 2>/dev/null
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
