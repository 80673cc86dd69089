#!/usr/bin/env bash
# Key press to popup drawn with its list, X11 against sway in one run (30 opens each):
# xdotool presses the program's own shortcut on a private Xvfb with openbox; wtype presses a
# sway binding to `quorvel --toggle-popup` in a headless sway. Argument: the build folder.
# Needs the automation build (-DQUORVEL_AUTOMATION=ON).
set -uo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
cd "$ROOT"
. scripts/lib/node.sh
. scripts/lib/xserver.sh
use_project_node
if [ ! -x "$BUILD/src/quorvel/quorvel-automation" ]; then
  echo "[bench] key to popup skipped: configure with -DQUORVEL_AUTOMATION=ON"
  exit 0
fi
for tool in Xvfb openbox xdotool sway wtype swaymsg; do
  command -v "$tool" >/dev/null || { echo "[bench] key to popup skipped: $tool not installed"; exit 0; }
done
BENCH="web/tests/engine/benchKeyToPopup.mjs"

x11=""
if start_xvfb 1280x800x24 && start_openbox "$XVFB_DISPLAY"; then
  x11="$(env -u WAYLAND_DISPLAY DISPLAY="$XVFB_DISPLAY" QUORVEL_BUILD_DIR="$BUILD" node "$BENCH" x11)" || echo "[bench] x11 road failed"
  kill "$WM_PID"
else
  echo "[bench] x11 road failed: no private X display with a window manager"
fi
[ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null
echo "$x11" | grep -v '^road='

sway="$( (
  unset DISPLAY WAYLAND_DISPLAY
  . tests/wayland/session.sh
  FIFO="$(mktemp -d /tmp/qv-bench-press.XXXXXX)"
  chmod 755 "$FIFO"
  mkfifo -m 666 "$FIFO/press"
  window=""
  trap '[ -n "$window" ] && kill "$window"; wl_session_stop; rm -rf "$FIFO"' EXIT
  export WL_SWAY_EXTRA="bindsym Control+Shift+b exec sh -c 'echo toggle > $FIFO/press'"
  wl_session_start sway >/dev/null 2>&1 || { echo "sway did not start" >&2; exit 1; }
  GDK_BACKEND=wayland "$BUILD/tests/wayland/quorvel-test-window" qv-bench-entry >/dev/null 2>&1 &
  window=$!
  BENCH_PRESS_FIFO="$FIFO/press" BENCH_FOCUS_TITLE=qv-bench-entry QUORVEL_BUILD_DIR="$BUILD" node "$BENCH" sway
) )" || echo "[bench] sway road failed"
echo "$sway" | grep -v '^road='

# What every command line pays before it can hand a request over: loading the program.
python3 - "$BUILD/src/quorvel/quorvel" <<'PY' || true
import statistics, subprocess, sys, time
runs = []
for _ in range(10):
    t = time.monotonic()
    subprocess.run([sys.argv[1], "--version"], stdout=subprocess.DEVNULL, check=True)
    runs.append((time.monotonic() - t) * 1000)
runs.sort()
print("quorvel --version (the start every command line pays): median %.0f ms, max %.0f ms (n=10)" % (statistics.median(runs), runs[-1]))
PY
python3 - "$x11" "$sway" <<'PY' || true
import sys
def fields(text):
    line = [l for l in text.splitlines() if l.startswith("road=")]
    return dict(f.split("=") for f in line[0].split()) if line else None
x, w = fields(sys.argv[1]), fields(sys.argv[2])
if x and w:
    print("sway against x11: median %.2fx, p95 %.2fx" % (float(w["median_ms"]) / float(x["median_ms"]),
                                                      float(w["p95_ms"]) / float(x["p95_ms"])))
PY
