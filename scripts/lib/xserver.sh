# Private X servers for the tests and benches. Xvfb picks a free display itself (-displayfd),
# so a display number held elsewhere (another mount namespace, a stale lock) is never reused.
# Source, then:
#   start_xvfb [WxHxD]   sets XVFB_DISPLAY (":N") and XVFB_PID once the server answers;
#                        fails, with a line on standard error, when it did not start
#   start_openbox DISPLAY  sets WM_PID once openbox manages the display; fails otherwise
start_xvfb() {
  local screen="${1:-1920x1080x24}" out n=""
  out="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$out" >/dev/null 2>&1 &
  XVFB_PID=$! XVFB_DISPLAY=""
  # Xvfb writes the number, with a newline, once it accepts connections.
  for _ in $(seq 1 600); do
    IFS= read -r n <"$out" && break
    n=""
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$out"
  if [ -z "$n" ] || ! DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then
    kill "$XVFB_PID" 2>/dev/null
    XVFB_PID=""
    echo "[xvfb] FAILED: the private Xvfb did not start" >&2
    return 1
  fi
  XVFB_DISPLAY=":$n"
}

start_openbox() {
  local display="$1"
  DISPLAY="$display" openbox >/dev/null 2>&1 &
  WM_PID=$!
  for _ in $(seq 1 300); do
    DISPLAY="$display" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    kill -0 "$WM_PID" 2>/dev/null || break
    sleep 0.1
  done
  kill "$WM_PID" 2>/dev/null
  WM_PID=""
  echo "[openbox] FAILED: openbox did not start on $display" >&2
  return 1
}
