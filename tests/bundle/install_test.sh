#!/usr/bin/env bash
# The documented install on the current X display: scripts/install.sh into a temporary prefix
# puts the bundle, the desktop entry and the icons in place; the entry validates; the program
# started from the entry's command line captures a copy into its store.
#   bash tests/bundle/install_test.sh   (BUILD_DIR: the build folder to install, default build)
set -uo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
ID="app.quorvel.desktop"
WORK="$(mktemp -d)"
# A space in the prefix checks the quoting of the entry's command line.
PREFIX="$WORK/pre fix"
APP_PID="" XCLIP_PID=""
cleanup() {
  [ -n "$XCLIP_PID" ] && kill "$XCLIP_PID" 2>/dev/null
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null && wait "$APP_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
failed=0
check() {  # check <what> <command...>
  local what="$1"; shift
  if "$@"; then echo "[bundle] ok: $what"; else echo "[bundle] FAILED: $what"; failed=1; fi
}
[ -n "${DISPLAY:-}" ] || { echo "[bundle] FAILED: no DISPLAY"; exit 1; }

bash "$ROOT/scripts/install.sh" "$PREFIX" >"$WORK/install.log" 2>&1 ||
  { cat "$WORK/install.log"; echo "[bundle] FAILED: scripts/install.sh"; exit 1; }

ENTRY="$PREFIX/share/applications/$ID.desktop"
check "bundle program" test -x "$PREFIX/opt/quorvel/quorvel"
check "bundle marker" test -f "$PREFIX/opt/quorvel/.quorvel-bundle"
check "web-process module" test -f "$PREFIX/opt/quorvel/web-process/libquorvel-web-process.so"
for size in 32x32 128x128 256x256; do
  check "icon $size" test -s "$PREFIX/share/icons/hicolor/$size/apps/$ID.png"
done
check "desktop entry" test -f "$ENTRY"
check "desktop-file-validate" desktop-file-validate "$ENTRY"
check "entry names the icon" grep -qx "Icon=$ID" "$ENTRY"

# The entry's command line as a launcher reads it: string escapes, then quoting.
mapfile -d '' -t CMD < <(python3 "$ROOT/tests/bundle/desktop_exec.py" "$ENTRY")
check "command is the bundle's program" test "${CMD[0]:-}" = "$PREFIX/opt/quorvel/quorvel"

HOME_DIR="$WORK/home"; mkdir -p "$HOME_DIR"
DB="$HOME_DIR/.local/share/$ID/quorvel.db"
env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME HOME="$HOME_DIR" "${CMD[@]}" \
  >"$WORK/app.log" 2>&1 &
APP_PID=$!
for _ in $(seq 1 150); do [ -f "$DB" ] && break; sleep 0.1; done
check "program started and made its store" test -f "$DB"
sleep 1  # the watcher takes its first look at the clipboard
TEXT="installed bundle capture $$ $RANDOM"
# In the foreground (-quiet) so that it can be ended here; it serves the copy until then.
printf '%s' "$TEXT" | xclip -quiet -selection clipboard >/dev/null 2>&1 &
XCLIP_PID=$!
check "a copy is captured" python3 "$ROOT/tests/bundle/wait_clip.py" "$DB" "$TEXT" 15
check "program still running" kill -0 "$APP_PID"
if [ "$failed" -ne 0 ]; then echo "--- program output"; tail -40 "$WORK/app.log"; fi
exit "$failed"
