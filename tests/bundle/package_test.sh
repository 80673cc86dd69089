#!/usr/bin/env bash
# The Debian package on this machine: scripts/package.sh builds it, lintian reads it (its
# findings are printed; an error fails), apt-get installs it, the program started from the
# installed menu entry on a fresh HOME shows its windows with the icon and captures a copy,
# and apt-get removes every file it brought. Needs root (or sudo without a password).
#   bash tests/bundle/package_test.sh   (BUILD_DIR: the build folder, default build)
set -uo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
ID="app.quorvel.desktop"
WORK="$(mktemp -d)"
. "$ROOT/tests/bundle/lib.sh"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  sudo -n true 2>/dev/null || { echo "SKIP: installing a package needs root or sudo"; exit 77; }
  SUDO="sudo -n"
fi
apt_get() { DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=600 -y -qq "$@"; }
installed() { dpkg-query -W -f='${Status}' quorvel 2>/dev/null | grep -q "install ok installed"; }
trap 'stop_program; installed && apt_get purge quorvel >/dev/null 2>&1; rm -rf "$WORK"' EXIT
[ -n "${DISPLAY:-}" ] || { echo "[bundle] FAILED: no DISPLAY"; exit 1; }
if installed; then echo "[bundle] FAILED: a quorvel package is installed already"; exit 1; fi

DEB="$(bash "$ROOT/scripts/package.sh" "$WORK" 2>"$WORK/package.log" | tail -1)"
[ -f "$DEB" ] || { cat "$WORK/package.log"; echo "[bundle] FAILED: scripts/package.sh"; exit 1; }
echo "[bundle] package: $(basename "$DEB"), $(du -k "$DEB" | cut -f1) KiB"
echo "[bundle] depends: $(dpkg-deb -f "$DEB" Depends)"

# Every finding, the overridden ones too (marked "O:").
lintian --show-overrides --tag-display-limit 0 "$DEB" >"$WORK/lintian.log" 2>&1
sed 's/^/[bundle] lintian: /' "$WORK/lintian.log" | grep -v 'running with root privileges'
check "lintian reports no error" bash -c "! grep -q '^E:' '$WORK/lintian.log'"

apt_get install "$DEB" >"$WORK/apt.log" 2>&1 || { cat "$WORK/apt.log"; echo "[bundle] FAILED: apt-get install"; exit 1; }
ENTRY="/usr/share/applications/$ID.desktop"
check "installed: the program in /opt/quorvel" test -x /opt/quorvel/quorvel
check "installed: the web-process module" test -f /opt/quorvel/web-process/libquorvel-web-process.so
check "installed: the bundle is the package manager's" test -f /opt/quorvel/.quorvel-package
check "installed: no user bundle marker" test ! -e /opt/quorvel/.quorvel-bundle
check "installed: menu entry" desktop-file-validate "$ENTRY"
check "installed: autostart entry" cmp -s "$ENTRY" "/etc/xdg/autostart/$ID.desktop"
for size in 32x32 128x128 256x256; do
  check "installed: icon $size" test -s "/usr/share/icons/hicolor/$size/apps/$ID.png"
done
mapfile -t FILES < <(dpkg-query -L quorvel | while read -r f; do [ -f "$f" ] && echo "$f"; done)

start_from_entry "$ENTRY" "$ID"
check_windows "$ENTRY"
check_capture
if [ "$failed" -ne 0 ]; then echo "--- program output"; tail -40 "$WORK/app.log"; fi
stop_program

apt_get purge quorvel >"$WORK/apt.log" 2>&1 || { cat "$WORK/apt.log"; echo "[bundle] FAILED: apt-get purge"; exit 1; }
check "removed: the package" bash -c "! dpkg-query -W -f='\${Status}' quorvel 2>/dev/null | grep -q 'ok installed'"
left=()
for f in "${FILES[@]}"; do [ -e "$f" ] && left+=("$f"); done
check "removed: all ${#FILES[@]} of its files (left: ${left[*]:-none})" test "${#left[@]}" -eq 0
check "removed: /opt/quorvel" test ! -e /opt/quorvel
check "removed: the user's history is kept" test -f "$DB"
exit "$failed"
