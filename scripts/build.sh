#!/usr/bin/env bash
# Configures and builds everything into build/ (front end included). Arguments are CMake
# options (-DNAME=VALUE), applied to an existing build folder as well.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
BUILD="${BUILD_DIR:-build}"
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
elif [ "$#" -gt 0 ]; then
  cmake -S . -B "$BUILD" "$@"  # options given again reach an existing build too
fi
cmake --build "$BUILD" -j "$(nproc)"
