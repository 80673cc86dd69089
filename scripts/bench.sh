#!/usr/bin/env bash
# Builds and runs the benchmarks, printing their figures. Not part of the test command:
# figures on a shared machine vary with its load. The capture-latency benchmark needs an X
# display and gets a private Xvfb when none is set; the road comparison starts its own Xvfb
# and a headless sway.
set -uo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
bash scripts/build.sh || exit 1
. scripts/lib/node.sh
. scripts/lib/xserver.sh
use_project_node
B=build/tests/bench
for b in bench_store_bench bench_capture_bench bench_notch_bench; do
  echo "== $b"
  "$B/$b" "$@" || echo "[bench] $b failed"
done
# Peak memory of the image road (QUORVEL_SKIP_CAP=1 leaves out the 2^27-pixel image).
echo "== bench_image_memory"
"$B/bench_image_memory" ${QUORVEL_SCREENSHOT:+"$QUORVEL_SCREENSHOT"} || echo "[bench] bench_image_memory failed"
if [ -x "$B/bench_capture_latency" ]; then
  echo "== bench_capture_latency"
  if [ -n "${DISPLAY:-}" ]; then
    "$B/bench_capture_latency" || echo "[bench] bench_capture_latency failed"
  elif start_xvfb; then
    DISPLAY="$XVFB_DISPLAY" "$B/bench_capture_latency" || echo "[bench] bench_capture_latency failed"
    kill "$XVFB_PID"
  else
    echo "[bench] bench_capture_latency failed: no private X display"
  fi
fi
# The same capture on X11 (private Xvfb) and on Wayland (headless sway), in one run. On
# Wayland twice: copies by wl-copy (which forks for each read), and by an offerer that answers
# in its own process as xclip does.
if [ -x "$B/bench_road_latency" ] && command -v sway >/dev/null && command -v wl-copy >/dev/null; then
  echo "== capture latency, X11 against Wayland (sway): 200 copies each, copy tool start to stored row"
  x11_line=""
  if start_xvfb 1280x800x24; then
    x11_line="$(env -u WAYLAND_DISPLAY DISPLAY="$XVFB_DISPLAY" "$B/bench_road_latency" x11)" || echo "[bench] x11 road failed"
    kill "$XVFB_PID"
  else
    echo "[bench] x11 road failed: no private X display"
  fi
  wl_lines="$( (. tests/wayland/session.sh; trap wl_session_stop EXIT
    wl_session_start sway >/dev/null || exit 1
    "$B/bench_road_latency" wayland
    "$B/bench_road_latency" wayland 200 "$ROOT/build/tests/wayland/quorvel-test-wl-offer") )" ||
    echo "[bench] wayland road failed"
  printf '%s\n%s\n' "$x11_line" "$wl_lines"
  python3 - "$x11_line" "$wl_lines" <<'PY' || true
import sys
fields = lambda line: dict(f.split("=") for f in line.split())
x = fields(sys.argv[1])
for line in sys.argv[2].splitlines():
    w = fields(line)
    print("%s against x11: median %.2fx, p99 %.2fx" % (w["road"], float(w["median_ms"]) / float(x["median_ms"]),
                                                    float(w["p99_ms"]) / float(x["p99_ms"])))
PY
fi
# Capture beside a peer clipboard manager in one Xvfb: CopyQ, from Debian, installed here when
# missing (with its plugins, without which it keeps no images). QUORVEL_BENCH_BEFORE=PATH adds
# an older quorvel binary to compare with.
echo "== capture beside CopyQ: copy to stored, launch to first capture, stored 4K screenshot, on disk (private Xvfb)"
if ! command -v copyq >/dev/null || ! dpkg-query -W -f='${Status}' copyq-plugins 2>/dev/null | grep -q "ok installed"; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends copyq copyq-plugins >/dev/null ||
    echo "[bench] copyq could not be installed: the program alone"
fi
peers=(after=build/src/quorvel/quorvel)
[ -n "${QUORVEL_BENCH_BEFORE:-}" ] && peers+=("before=$QUORVEL_BENCH_BEFORE")
command -v copyq >/dev/null && peers+=(copyq)
python3 scripts/bench_peers.py "${peers[@]}" || echo "[bench] bench_peers failed"
echo "== copy_clip of a 4K image: main-loop stall"
python3 scripts/bench_copy_stall.py build/src/testhost/quorvel-testhost || echo "[bench] bench_copy_stall failed"
echo "== the store on a real disk: fsyncs per clip, copies lost under dd oflag=sync, kill -9 loop (private Xvfb)"
python3 scripts/bench_store_faults.py build/src/quorvel/quorvel || echo "[bench] bench_store_faults failed"
echo "== idle cost per process and per native thread (private Xvfb with openbox)"
python3 scripts/bench_idle.py build/src/quorvel/quorvel || echo "[bench] bench_idle failed"
# PSS with the dashboard shown; QUORVEL_BEFORE_BIN names another build's program (such as
# main's) to measure beside this one, the two runs alternated.
for round in 1 2; do
  for bin in build/src/quorvel/quorvel ${QUORVEL_BEFORE_BIN:+"$QUORVEL_BEFORE_BIN"}; do
    echo "== page memory, round $round, $bin: after start, 1,000 texts, 10 4K screenshots, web process peak over 48 (private Xvfb with openbox)"
    python3 scripts/bench_page_memory.py "$(realpath "$bin")" || echo "[bench] bench_page_memory failed"
  done
done
# A day of copying in half an hour (QUORVEL_SOAK_SECONDS, default 1800): PSS per process, the
# store's files and open descriptors every 30 s. With QUORVEL_BEFORE_BIN the other build runs at
# the same time on a display of its own, so both see the same load.
echo "== soak: a text every 200 ms and a 1 MB picture every 20 s with the dashboard shown (private Xvfb)"
soak_pids=()
python3 scripts/bench_soak.py build/src/quorvel/quorvel "${QUORVEL_SOAK_SECONDS:-1800}" after > build/bench-soak-after.txt 2>&1 &
soak_pids+=($!)
if [ -n "${QUORVEL_BEFORE_BIN:-}" ]; then
  python3 scripts/bench_soak.py "$QUORVEL_BEFORE_BIN" "${QUORVEL_SOAK_SECONDS:-1800}" before > build/bench-soak-before.txt 2>&1 &
  soak_pids+=($!)
fi
wait "${soak_pids[@]}" || echo "[bench] bench_soak failed"
cat build/bench-soak-after.txt
[ -n "${QUORVEL_BEFORE_BIN:-}" ] && cat build/bench-soak-before.txt
# The page benchmarks drive the real program (quorvel-automation) on a private Xvfb with openbox.
BUILD="${BUILD_DIR:-build}"
page_bench() {
  local title=$1 script=$2
  echo "== $title (real program, private Xvfb with openbox)"
  if [ ! -x "$BUILD/src/quorvel/quorvel-automation" ]; then
    echo "[bench] $script skipped: configure with -DQUORVEL_AUTOMATION=ON"
    return
  fi
  if ! start_xvfb; then echo "[bench] $script failed: no private X display"; return; fi
  if start_openbox "$XVFB_DISPLAY"; then
    DISPLAY="$XVFB_DISPLAY" QUORVEL_BUILD_DIR="$BUILD" node "web/tests/engine/$script" || echo "[bench] $script failed"
    kill "$WM_PID"
  else
    echo "[bench] $script failed: no window manager"
  fi
  kill "$XVFB_PID"
}
page_bench "popup open and search with 100,000 clips, and the CPU and frames of one open" bench-popup.mjs
# Another build beside this one: node web/tests/engine/benchPopupOpen.mjs old=PATH new=PATH (alternated rounds).
page_bench "popup open with 200 clips: CPU and frames per open over 30 opens, two rounds" benchPopupOpen.mjs
page_bench "the engine's own floor: a key press to the next frame, a near-empty page" benchFloor.mjs
page_bench "dashboard with 100,000 clips" benchDashboard.mjs
page_bench "dashboard first paint on an empty store: start to the layout drawn" benchFirstPaint.mjs
page_bench "dashboard search echo, 2,000 and 20 clips listed" benchSearchEcho.mjs
# QUORVEL_BEFORE_BIN names another build's program to measure the same way.
for bin in build/src/quorvel/quorvel ${QUORVEL_BEFORE_BIN:+"$QUORVEL_BEFORE_BIN"}; do
  echo "== one 60 MB text in the history, $bin: PSS settled and after three popup picks, pick time (private Xvfb :88 with openbox)"
  python3 scripts/bench_big_clip.py "$bin" 88 || echo "[bench] bench_big_clip failed"
done
# Typing into the dashboard search as the screen shows it (the product program, private Xvfb
# with openbox per start); QUORVEL_BEFORE_BIN names another build's program to alternate with.
echo "== dashboard search typed with XTest: last key to the field's final look, distinct looks"
python3 scripts/bench_search_field.py after=build/src/quorvel/quorvel ${QUORVEL_BEFORE_BIN:+"before=$QUORVEL_BEFORE_BIN"} ||
  echo "[bench] bench_search_field failed"
echo "== key press to popup drawn with its list: X11 (own shortcut) against sway (binding to --toggle-popup)"
bash scripts/bench_key_to_popup.sh "$BUILD" || echo "[bench] bench_key_to_popup failed"
page_bench "an update archive of 500 MiB: resident memory while it downloads and verifies" benchUpdateMemory.mjs
echo "Fuzzing (bounded, clang): bash scripts/fuzz.sh SECONDS"
