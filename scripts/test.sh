#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test: C++ unit tests, the X11 and desktop tests
# under a private Xvfb display, the desktop tests in headless Wayland sessions (sway, mutter),
# the engine tests (pages in the real program, Xvfb + openbox), the ThreadSanitizer test, and
# the front-end checks and tests.   (BUILD_DIR: the build folder, default build)
set -uo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
# QUORVEL_TEST_LOAD=N: the whole run with N busy loops beside it (docs/testing-under-load.md).
if [ -n "${QUORVEL_TEST_LOAD:-}" ]; then
  loops="$QUORVEL_TEST_LOAD"
  unset QUORVEL_TEST_LOAD
  exec bash scripts/with_load.sh "$loops" bash scripts/test.sh "$@"
fi
BUILD="$(realpath -m "${BUILD_DIR:-build}")"
export BUILD_DIR="$BUILD"
bash scripts/setup.sh --test || exit 1
. scripts/lib/node.sh
. scripts/lib/xserver.sh
use_project_node
problem="$(project_node_problem)"
if [ -n "$problem" ]; then
  echo "[test] FAILED: $problem; scripts/setup.sh installs Node.js $QUORVEL_NODE_VERSION there"
  exit 1
fi
# quorvel-automation and the engine-test helpers are built for the tests only.
# CI builds with warnings as errors.
bash scripts/build.sh -DQUORVEL_AUTOMATION=ON ${CI:+-DQUORVEL_WERROR=ON} || exit 1

export DBUS_SESSION_BUS_ADDRESS=disabled: NO_AT_BRIDGE=1
status=0
fail() { echo "[test] FAILED: $1"; status=1; }
# A label that matches no test is a broken build or test list, not a pass.
run_ctest() { ctest --test-dir "$BUILD" --no-tests=error --output-on-failure "$@"; }
XVFB_PIDS=()
cleanup() {
  [ "${#XVFB_PIDS[@]}" -gt 0 ] && kill "${XVFB_PIDS[@]}" 2>/dev/null
  return 0
}
trap cleanup EXIT

# Unit tests need no display.
( unset DISPLAY; run_ctest -L unit -j "$(nproc)" ) || fail "unit"

# The fuzz targets: built with clang (a compiler of its own, so the build cannot rot for it)
# and each run for a few seconds.
bash scripts/fuzz.sh 5 || fail "fuzz"

# Every include, every header an object was built with and every target link go down the layers.
LAYERS_DOT="$(mktemp -d)"
cmake --graphviz="$LAYERS_DOT/targets.dot" "$BUILD" >/dev/null &&
  python3 scripts/check_layers.py --build "$BUILD" --graphviz "$LAYERS_DOT/targets.dot" || fail "layers"
rm -rf "$LAYERS_DOT"

# X11 and desktop tests share one clipboard and keyboard: a private display, one at a time.
if start_xvfb; then
  XVFB_PIDS+=("$XVFB_PID")
  DISPLAY="$XVFB_DISPLAY" run_ctest -L 'x11|smoke' -j 1 || fail "x11/smoke"
  kill "$XVFB_PID"
else
  fail "x11/smoke (no private X display)"
fi

# Wayland desktop tests: each starts its own headless compositor (sway, mutter) with XWayland.
( unset WAYLAND_DISPLAY DISPLAY; run_ctest -L wayland -j 1 ) || fail "wayland"

# Engine tests: the pages in the real program under WebKitWebDriver, on a display of their own
# with a window manager.
if start_xvfb && XVFB_PIDS+=("$XVFB_PID") && start_openbox "$XVFB_DISPLAY"; then
  XVFB_PIDS+=("$WM_PID")
  export DISPLAY="$XVFB_DISPLAY"
  ( cd web && QUORVEL_BUILD_DIR="$BUILD" node tests/engine/run.mjs ) || fail "engine"
  # The installed bundle: the documented install, then a self-update to a newer release.
  bash tests/bundle/install_test.sh || fail "bundle install"
  BUILD_DIR="$BUILD-release" node tests/bundle/update_round_trip.mjs || fail "bundle update round trip"
  # The Debian package: built, read by lintian, installed with apt-get, run, removed.
  bash tests/bundle/package_test.sh
  case $? in 0 | 77) ;; *) fail "package" ;; esac
  kill "$WM_PID" "$XVFB_PID"
  unset DISPLAY
else
  fail "engine (no private X display with a window manager)"
fi

# Data races: the concurrency test under ThreadSanitizer.
if [ ! -f "$BUILD-tsan/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD-tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_TSAN=ON \
    -DQUORVEL_DESKTOP=OFF -DQUORVEL_WEB=OFF >/dev/null || fail "tsan configure"
fi
cmake --build "$BUILD-tsan" -j "$(nproc)" --target test_concurrency || fail "tsan build"
( unset DISPLAY; TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$ROOT/tests/concurrency/tsan.supp" \
    ctest --test-dir "$BUILD-tsan" --no-tests=error -L unit -R '^Concurrency' --output-on-failure ) || fail "tsan"

# Front end: types and templates, unit tests, then browser tests against the test host.
( cd web && npm run --silent check ) || fail "web check"
( cd web && npm run --silent test ) || fail "web unit"
( cd web && QUORVEL_TESTHOST="$BUILD/src/testhost/quorvel-testhost" npm run --silent test:e2e ) || fail "web e2e"

[ "$status" -eq 0 ] && echo "[test] all suites passed"
exit "$status"
