#!/usr/bin/env bash
# Builds Quorvel and installs it for the current user: the bundle in PREFIX/opt/quorvel, a
# desktop entry and icons so that desktop menus list it. PREFIX defaults to ~/.local.
#   bash scripts/install.sh [PREFIX]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
PREFIX="$(realpath -m "${1:-$HOME/.local}")"
bash "$ROOT/scripts/setup.sh"
cd "$ROOT"
BUILD="${BUILD_DIR:-build}"
[ -f "$BUILD/CMakeCache.txt" ] || cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD" --target quorvel -j "$(nproc)"
cmake --install "$BUILD" --prefix "$PREFIX"
# Menus and icon themes pick the new files up by themselves; refresh the caches when the tools exist.
command -v update-desktop-database >/dev/null && update-desktop-database -q "$PREFIX/share/applications" || true
command -v gtk-update-icon-cache >/dev/null && [ -f "$PREFIX/share/icons/hicolor/index.theme" ] &&
  gtk-update-icon-cache -q -t "$PREFIX/share/icons/hicolor" || true
echo "[install] Quorvel is in $PREFIX/opt/quorvel (menu entry: $PREFIX/share/applications)"
