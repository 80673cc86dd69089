#!/usr/bin/env bash
# Builds and runs the benchmarks, printing their figures. Not part of the test command:
# figures on a shared machine vary with its load. The capture-latency benchmark needs an X
# display and gets a private Xvfb when none is set.
set -uo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
bash scripts/build.sh || exit 1
B=build/tests/bench
for b in bench_store_bench bench_capture_bench bench_notch_bench; do
  echo "== $b"
  "$B/$b" "$@" || echo "[bench] $b failed"
done
# Peak memory of the image road (QUORVEL_SKIP_CAP=1 leaves out the 2^27-pixel image).
echo "== bench_image_memory"
"$B/bench_image_memory" ${QUORVEL_SCREENSHOT:+"$QUORVEL_SCREENSHOT"} || echo "[bench] bench_image_memory failed"
if [ -x "$B/bench_capture_latency" ]; then
  XVFB_PID=""
  if [ -z "${DISPLAY:-}" ]; then
    Xvfb :97 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    export DISPLAY=:97
    sleep 1
  fi
  echo "== bench_capture_latency"
  "$B/bench_capture_latency" || echo "[bench] bench_capture_latency failed"
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID"
fi
echo "== copy_clip of a 4K image: main-loop stall"
python3 scripts/bench_copy_stall.py build/src/testhost/quorvel-testhost || echo "[bench] bench_copy_stall failed"
echo "== idle cost per process and per native thread (private Xvfb :96 with openbox)"
python3 scripts/bench_idle.py build/src/quorvel/quorvel 96 || echo "[bench] bench_idle failed"
if [ -x build/src/quorvel/quorvel-automation ]; then
  echo "== popup open and search with 100,000 clips (private Xvfb :95 with openbox)"
  Xvfb :95 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  POPUP_XVFB=$!
  sleep 1
  DISPLAY=:95 openbox --sm-disable >/dev/null 2>&1 &
  POPUP_WM=$!
  sleep 1
  DISPLAY=:95 node web/tests/engine/bench-popup.mjs || echo "[bench] bench-popup failed"
  kill "$POPUP_WM" "$POPUP_XVFB"
else
  echo "[bench] popup benchmark skipped: configure with -DQUORVEL_AUTOMATION=ON"
fi
echo "== the engine's own floor: a key press to the next frame, a near-empty page (private Xvfb :94 with openbox)"
if [ -x "${BUILD_DIR:-build}/src/quorvel/quorvel-automation" ]; then
  Xvfb :94 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  FLOOR_X=$!
  sleep 1
  DISPLAY=:94 openbox --sm-disable >/dev/null 2>&1 &
  FLOOR_WM=$!
  sleep 1
  DISPLAY=:94 QUORVEL_BUILD_DIR="${BUILD_DIR:-build}" node web/tests/engine/benchFloor.mjs || echo "[bench] floor failed"
  kill "$FLOOR_WM" "$FLOOR_X"
fi
echo "== dashboard (real program, 100,000 clips; needs -DQUORVEL_AUTOMATION=ON)"
if [ -x "${BUILD_DIR:-build}/src/quorvel/quorvel-automation" ]; then
  DASH_X=""
  if [ -z "${DISPLAY:-}" ]; then
    Xvfb :96 -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
    DASH_X=$!
    export DISPLAY=:96
    sleep 1
    openbox >/dev/null 2>&1 &
    DASH_WM=$!
    sleep 1
  fi
  QUORVEL_BUILD_DIR="${BUILD_DIR:-build}" node web/tests/engine/benchDashboard.mjs || echo "[bench] dashboard failed"
  [ -n "$DASH_X" ] && kill "$DASH_WM" "$DASH_X"
else
  echo "[bench] dashboard skipped: configure with -DQUORVEL_AUTOMATION=ON"
fi
echo "Fuzzing (bounded, clang): bash scripts/fuzz.sh SECONDS"
