#!/usr/bin/env bash
# Sets up the machine, builds, and starts Quorvel on the current X11 display.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
bash "$ROOT/scripts/setup.sh"
bash "$ROOT/scripts/build.sh"
exec "$ROOT/build/src/quorvel/quorvel" "$@"
