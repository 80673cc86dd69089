#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test: C++ unit tests, the X11 and desktop tests
# under a private Xvfb display, the desktop tests in headless Wayland sessions (sway, mutter),
# the engine tests (pages in the real program, Xvfb + openbox), the ThreadSanitizer test, and
# the front-end tests.
set -uo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
# QUORVEL_TEST_LOAD=N: the whole run with N busy loops beside it (docs/testing-under-load.md).
if [ -n "${QUORVEL_TEST_LOAD:-}" ]; then
  loops="$QUORVEL_TEST_LOAD"
  unset QUORVEL_TEST_LOAD
  exec bash scripts/with_load.sh "$loops" bash scripts/test.sh "$@"
fi
bash scripts/setup.sh --test || exit 1
# quorvel-automation and the engine-test helpers are built for the tests only.
bash scripts/build.sh -DQUORVEL_AUTOMATION=ON || exit 1

export DBUS_SESSION_BUS_ADDRESS=disabled: NO_AT_BRIDGE=1
status=0
fail() { echo "[test] FAILED: $1"; status=1; }

# Unit tests need no display.
( unset DISPLAY; ctest --test-dir build -L unit -j "$(nproc)" --output-on-failure ) || fail "unit"

# The fuzz targets: built with clang (a compiler of its own, so the build cannot rot for it)
# and each run for a few seconds.
bash scripts/fuzz.sh 5 || fail "fuzz"

# Every include, every header an object was built with and every target link go down the layers.
LAYERS_DOT="$(mktemp -d)"
cmake --graphviz="$LAYERS_DOT/targets.dot" build >/dev/null &&
  python3 scripts/check_layers.py --build build --graphviz "$LAYERS_DOT/targets.dot" || fail "layers"
rm -rf "$LAYERS_DOT"

# X11 and desktop tests share one clipboard and keyboard: a private display, one at a time.
XVFB_PID=""
if [ -z "${DISPLAY:-}" ] || [ -n "${CI:-}" ]; then
  for n in $(seq 91 120); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
      Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
      XVFB_PID=$!
      export DISPLAY=":$n"
      break
    fi
  done
  for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
fi
cleanup() {
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  [ -n "${ENGINE_WM:-}" ] && kill "$ENGINE_WM" 2>/dev/null
  [ -n "${ENGINE_XVFB:-}" ] && kill "$ENGINE_XVFB" 2>/dev/null
  return 0
}
trap cleanup EXIT
if ctest --test-dir build -N -L 'x11|smoke' | grep -q 'Total Tests: [1-9]'; then
  ctest --test-dir build -L 'x11|smoke' -j 1 --output-on-failure || fail "x11/smoke"
fi

# Wayland desktop tests: each starts its own headless compositor (sway, mutter) with XWayland.
if ctest --test-dir build -N -L wayland | grep -q 'Total Tests: [1-9]'; then
  ( unset WAYLAND_DISPLAY; ctest --test-dir build -L wayland -j 1 --output-on-failure ) || fail "wayland"
fi

# Engine tests: the pages in the real program under WebKitWebDriver, on a display of their own
# with a window manager.
ENGINE_XVFB="" ENGINE_WM=""
for n in $(seq 121 150); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    ENGINE_XVFB=$!
    ENGINE_DISPLAY=":$n"
    break
  fi
done
if [ -n "$ENGINE_XVFB" ]; then
  for _ in $(seq 1 50); do DISPLAY="$ENGINE_DISPLAY" xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  DISPLAY="$ENGINE_DISPLAY" openbox >/dev/null 2>&1 &
  ENGINE_WM=$!
  for _ in $(seq 1 50); do
    DISPLAY="$ENGINE_DISPLAY" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
  ( cd web && DISPLAY="$ENGINE_DISPLAY" node tests/engine/run.mjs ) || fail "engine"
  # The installed bundle: the documented install, then a self-update to a newer release.
  DISPLAY="$ENGINE_DISPLAY" bash tests/bundle/install_test.sh || fail "bundle install"
  DISPLAY="$ENGINE_DISPLAY" BUILD_DIR=build-release node tests/bundle/update_round_trip.mjs ||
    fail "bundle update round trip"
  # The Debian package: built, read by lintian, installed with apt-get, run, removed.
  DISPLAY="$ENGINE_DISPLAY" bash tests/bundle/package_test.sh
  case $? in 0 | 77) ;; *) fail "package" ;; esac
  kill "$ENGINE_WM" "$ENGINE_XVFB" 2>/dev/null
else
  fail "engine (no free X display)"
fi

# Data races: the concurrency test under ThreadSanitizer.
if [ -d tests/concurrency ]; then
  if [ ! -f build-tsan/CMakeCache.txt ]; then
    cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_TSAN=ON \
      -DQUORVEL_DESKTOP=OFF -DQUORVEL_WEB=OFF >/dev/null || fail "tsan configure"
  fi
  cmake --build build-tsan -j "$(nproc)" --target test_concurrency || fail "tsan build"
  ( unset DISPLAY; TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
      ctest --test-dir build-tsan -L unit -R '^Concurrency' --output-on-failure ) || fail "tsan"
fi

# Front end: unit tests, then browser tests against the test host.
if [ -f web/package.json ]; then
  ( cd web && npm run --silent test ) || fail "web unit"
  if grep -q '"test:e2e"' web/package.json; then
    ( cd web && npm run --silent test:e2e ) || fail "web e2e"
  fi
fi

[ "$status" -eq 0 ] && echo "[test] all suites passed"
exit "$status"
