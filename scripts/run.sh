#!/usr/bin/env bash
# Sets up the machine, builds the program (and nothing of the tests), and starts Quorvel on
# the current X11 display.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
bash "$ROOT/scripts/setup.sh"
bash "$ROOT/scripts/build.sh" --target quorvel
BUILD="${BUILD_DIR:-build}"
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
exec "$BUILD/src/quorvel/quorvel" "$@"
