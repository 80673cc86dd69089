#!/usr/bin/env bash
# The copy-back test (copy_back.mjs) in a headless sway session (or kwin): the pages of the
# real program (quorvel-automation under WebKitWebDriver) on the Wayland platform. Skips (77)
# without the compositor or without the automation build. Arguments: the build folder, and
# kwin for a KWin session.
set -uo pipefail
BUILD="$1" COMPOSITOR="${2:-sway}"
HERE="$(cd "$(dirname "$0")" && pwd)"
if [ "$COMPOSITOR" = kwin ]; then needs=(kwin_wayland dbus-run-session); else needs=(sway Xwayland); fi
for tool in "${needs[@]}" wl-copy wl-paste setpriv python3 node WebKitWebDriver; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool not installed (scripts/setup.sh --test installs it)"; exit 77; }
done
[ -x "$BUILD/src/quorvel/quorvel-automation" ] || { echo "SKIP: configure with -DQUORVEL_AUTOMATION=ON"; exit 77; }
. "$HERE/session.sh"
trap wl_session_stop EXIT
export DBUS_SESSION_BUS_ADDRESS=disabled: NO_AT_BRIDGE=1
wl_session_start "$COMPOSITOR" || { echo "FAILED: $COMPOSITOR did not start"; exit 1; }
QUORVEL_BUILD_DIR="$BUILD" node --test "$HERE/copy_back.mjs"
