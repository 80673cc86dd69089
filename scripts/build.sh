#!/usr/bin/env bash
# Configures and builds into build/ or BUILD_DIR (front end included, with the Node.js that
# scripts/setup.sh installs): everything, or with --target NAME
# (repeatable) only those targets and what they need. Further arguments are CMake options
# (-DNAME=VALUE), applied to an existing build folder as well.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
. scripts/lib/node.sh
use_project_node
BUILD="${BUILD_DIR:-build}"
targets=()
while [ "${1:-}" = "--target" ] && [ "$#" -ge 2 ]; do
  targets+=(--target "$2")
  shift 2
done
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
elif [ "$#" -gt 0 ]; then
  cmake -S . -B "$BUILD" "$@"  # options given again reach an existing build too
fi
cmake --build "$BUILD" "${targets[@]}" -j "$(nproc)"
