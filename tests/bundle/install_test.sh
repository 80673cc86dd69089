#!/usr/bin/env bash
# The documented install on the current X display: scripts/install.sh into a temporary prefix
# puts the stripped bundle, the command link, the desktop entry, the icons, the metainfo, the
# manual page and the autostart entry in place; the entries validate; the program started from
# the autostart entry maps no window, and a user's start shows the dashboard; started from the
# menu entry's command line it shows its windows with the icon and the entry's window class
# and captures a copy; --uninstall removes all of it and keeps the history; --no-autostart
# writes no autostart entry.
#   bash tests/bundle/install_test.sh   (BUILD_DIR: the build folder to install, default build)
set -uo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
ID="app.quorvel.desktop"
WORK="$(mktemp -d)"
# A space in the prefix checks the quoting of the entry's command line.
PREFIX="$WORK/pre fix"
# The autostart entry goes to the test's own configuration folder.
export XDG_CONFIG_HOME="$WORK/config"
AUTOSTART="$XDG_CONFIG_HOME/autostart/$ID.desktop"
. "$ROOT/tests/bundle/lib.sh"
trap 'stop_program; rm -rf "$WORK"' EXIT
[ -n "${DISPLAY:-}" ] || { echo "[bundle] FAILED: no DISPLAY"; exit 1; }

PATH="$(echo "$PATH" | tr ':' '\n' | grep -vxF "$PREFIX/bin" | paste -sd:)" \
  bash "$ROOT/scripts/install.sh" "$PREFIX" >"$WORK/install.log" 2>&1 ||
  { cat "$WORK/install.log"; echo "[bundle] FAILED: scripts/install.sh"; exit 1; }
check "install says that PREFIX/bin is not on PATH" grep -qF "$PREFIX/bin is not on your PATH" "$WORK/install.log"
mapfile -t INSTALLED <"$PREFIX/share/quorvel/installed-files"
check "the install's file list names the command link and the menu entry" bash -c \
  "grep -qxF '$PREFIX/bin/quorvel' '$PREFIX/share/quorvel/installed-files' &&
   grep -qxF '$PREFIX/share/applications/$ID.desktop' '$PREFIX/share/quorvel/installed-files'"

BUNDLE="$PREFIX/opt/quorvel"
ENTRY="$PREFIX/share/applications/$ID.desktop"
check "bundle program" test -x "$BUNDLE/quorvel"
check "bundle marker" test -f "$BUNDLE/.quorvel-bundle"
check "web-process module" test -f "$BUNDLE/web-process/libquorvel-web-process.so"
for f in "$BUNDLE/quorvel" "$BUNDLE/web-process/libquorvel-web-process.so"; do
  check "$(basename "$f") is stripped ($(du -k "$f" | cut -f1) KiB)" \
    bash -c "! readelf -S '$f' | grep -qE '\.debug_info|\.symtab'"
done
check_installed_files "$PREFIX" "$ID"
check "command link is the bundle's program" test "$(readlink -f "$PREFIX/bin/quorvel")" = "$(readlink -f "$BUNDLE/quorvel")"
check "desktop entry" test -f "$ENTRY"
check "desktop-file-validate" desktop-file-validate "$ENTRY"
check "entry names the icon" grep -qx "Icon=$ID" "$ENTRY"
check "autostart entry written by default" desktop-file-validate "$AUTOSTART"
check_autostart_hidden "$AUTOSTART" "$ID" "$PREFIX/bin/quorvel"

# The entry's command line as a launcher reads it: string escapes, then quoting.
mapfile -d '' -t CMD < <(python3 "$ROOT/tests/bundle/desktop_exec.py" "$ENTRY")
check "command is the bundle's program" test "${CMD[0]:-}" = "$BUNDLE/quorvel"
start_from_entry "$ENTRY" "$ID"
check_windows "$ENTRY"
check_cache_folder "$ID"
check_capture
if [ "$failed" -ne 0 ]; then echo "--- program output"; tail -40 "$WORK/app.log"; fi
stop_program

# Another install's autostart entry is not this uninstall's to remove.
OTHER="$XDG_CONFIG_HOME/autostart/other.desktop"
printf '[Desktop Entry]\nType=Application\nName=Other\nExec=/elsewhere/quorvel\nTryExec=/elsewhere/quorvel\n' >"$OTHER"
bash "$ROOT/scripts/install.sh" --uninstall "$PREFIX" >"$WORK/uninstall.log" 2>&1 ||
  { cat "$WORK/uninstall.log"; echo "[bundle] FAILED: scripts/install.sh --uninstall"; exit 1; }
check "uninstall removes the bundle" test ! -e "$BUNDLE"
check "uninstall removes the menu entry" test ! -e "$ENTRY"
left=()
for f in "${INSTALLED[@]}"; do if [ -e "$f" ] || [ -L "$f" ]; then left+=("$f"); fi; done
check "uninstall removes all ${#INSTALLED[@]} installed files (left: ${left[*]:-none})" test "${#left[@]}" -eq 0
check "uninstall removes the autostart entry" test ! -e "$AUTOSTART"
check "uninstall leaves other autostart entries" test -f "$OTHER"
check "uninstall keeps the history" python3 "$ROOT/tests/bundle/wait_clip.py" "$DB" "$(python3 -c '
import sqlite3, sys
print(sqlite3.connect(sys.argv[1]).execute("select content from clips order by id desc limit 1").fetchone()[0])' "$DB")" 1

bash "$ROOT/scripts/install.sh" --no-autostart "$PREFIX" >"$WORK/install2.log" 2>&1 ||
  { cat "$WORK/install2.log"; echo "[bundle] FAILED: scripts/install.sh --no-autostart"; exit 1; }
check "--no-autostart installs the program" test -x "$BUNDLE/quorvel"
check "--no-autostart writes no autostart entry" test ! -e "$AUTOSTART"
exit "$failed"
