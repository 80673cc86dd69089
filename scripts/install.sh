#!/usr/bin/env bash
# Builds Quorvel and installs it for the current user: the bundle in PREFIX/opt/quorvel, the
# command PREFIX/bin/quorvel, a desktop entry, icons, AppStream metainfo and the manual page
# under PREFIX/share (what `cmake --install` puts there), and an autostart entry so that it
# starts with the desktop session, its windows hidden. PREFIX defaults to ~/.local.
#   bash scripts/install.sh [--no-autostart] [PREFIX]
#   bash scripts/install.sh --uninstall [PREFIX]   removes all of that; the history is kept
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
AUTOSTART=1 UNINSTALL=""
while [ "$#" -gt 0 ]; do
  case "$1" in
    --no-autostart) AUTOSTART="" ;;
    --uninstall) UNINSTALL=1 ;;
    -*) echo "usage: $0 [--no-autostart | --uninstall] [PREFIX]" >&2; exit 2 ;;
    *) break ;;
  esac
  shift
done
PREFIX="$(realpath -m "${1:-$HOME/.local}")"
cd "$ROOT"
. scripts/lib/node.sh
. scripts/lib/autostart.sh
use_project_node
BUILD="${BUILD_DIR:-build}"
# The identifier names the entries and the data folder: the build's, else the default.
ID="$(sed -n 's/^QUORVEL_BUNDLE_ID:STRING=//p' "$BUILD/CMakeCache.txt" 2>/dev/null || true)"
[ -n "$ID" ] || ID="$(sed -n 's/^set(QUORVEL_BUNDLE_ID "\([^"]*\)".*/\1/p' config/settings.cmake)"
BUNDLE="$PREFIX/opt/quorvel"
ENTRY="$PREFIX/share/applications/$ID.desktop"
AUTOSTART_ENTRY="${XDG_CONFIG_HOME:-$HOME/.config}/autostart/$ID.desktop"
# The files of the last install, as `cmake --install` listed them.
MANIFEST="$PREFIX/share/quorvel/installed-files"

refresh_caches() {  # menus and icon themes notice by themselves; refresh the caches where the tools are
  command -v update-desktop-database >/dev/null && update-desktop-database -q "$PREFIX/share/applications" || true
  command -v gtk-update-icon-cache >/dev/null && [ -f "$PREFIX/share/icons/hicolor/index.theme" ] &&
    gtk-update-icon-cache -q -t "$PREFIX/share/icons/hicolor" || true
}

if [ -n "$UNINSTALL" ]; then
  if [ -d "$BUNDLE" ] && [ ! -f "$BUNDLE/.quorvel-bundle" ]; then
    echo "[install] $BUNDLE is not a Quorvel bundle installed here; left alone" >&2
    exit 1
  fi
  if [ -f "$MANIFEST" ]; then
    while IFS= read -r f || [ -n "$f" ]; do
      case "$f" in "$PREFIX"/*) rm -f "$f" ;; esac
    done <"$MANIFEST"
    rm -f "$MANIFEST"
    rmdir "$(dirname "$MANIFEST")" 2>/dev/null || true
  fi
  rm -rf "$BUNDLE"
  # Only the autostart entry of this bundle: another prefix's install keeps its own.
  if [ -f "$AUTOSTART_ENTRY" ] && grep -qxF "TryExec=$BUNDLE/quorvel" "$AUTOSTART_ENTRY"; then
    rm -f "$AUTOSTART_ENTRY"
  fi
  refresh_caches
  echo "[install] Quorvel removed from $PREFIX; the clip history in ${XDG_DATA_HOME:-$HOME/.local/share}/$ID is kept"
  exit 0
fi

bash "$ROOT/scripts/setup.sh"
[ -f "$BUILD/CMakeCache.txt" ] || cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD" --target quorvel -j "$(nproc)"
cmake --install "$BUILD" --prefix "$PREFIX"
mkdir -p "$(dirname "$MANIFEST")"
cp "$BUILD/install_manifest.txt" "$MANIFEST"
refresh_caches
if [ -n "$AUTOSTART" ]; then
  write_autostart_entry "$ENTRY" "$AUTOSTART_ENTRY"
  echo "[install] starts with the desktop session, windows hidden: $AUTOSTART_ENTRY (skip with --no-autostart)"
fi
echo "[install] Quorvel is in $BUNDLE (menu entry: $ENTRY; command: $PREFIX/bin/quorvel)"
case ":$PATH:" in
  *":$PREFIX/bin:"*) ;;
  *) echo "[install] $PREFIX/bin is not on your PATH: add it (in ~/.profile) to run \"quorvel --toggle-popup\" by name" ;;
esac
