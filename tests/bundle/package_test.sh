#!/usr/bin/env bash
# The Debian package on this machine: scripts/package.sh builds it, lintian reads it (its
# findings are printed; any error, warning or override fails), apt-get installs it, its files
# match their md5sums, the programs carry Debian's hardening, /usr/bin/quorvel runs, the icons,
# metainfo and manual page are right, the program started by the autostart entry maps no
# window while a user's start shows the dashboard, the program started from the menu entry on
# a fresh HOME shows its windows with the icon and captures a copy, and apt-get removes every
# file it brought. Needs root (or sudo without a password).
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
lintian --display-info --show-overrides --tag-display-limit 0 "$DEB" >"$WORK/lintian.log" 2>&1
sed 's/^/[bundle] lintian: /' "$WORK/lintian.log" | grep -v 'running with root privileges'
check "lintian reports no error, warning or override" bash -c "! grep -qE '^(E|W|O):' '$WORK/lintian.log'"
check "lintian finds no hardening missing" bash -c "! grep -q ' hardening-' '$WORK/lintian.log'"
check "the package has no lintian overrides" bash -c "! dpkg-deb -c '$DEB' | grep -q 'usr/share/lintian/overrides'"

apt_get install "$DEB" >"$WORK/apt.log" 2>&1 || { cat "$WORK/apt.log"; echo "[bundle] FAILED: apt-get install"; exit 1; }
ENTRY="/usr/share/applications/$ID.desktop"
LIB=/usr/lib/quorvel
check "installed: the program in $LIB" test -x "$LIB/quorvel"
check "installed: the web-process module" test -f "$LIB/web-process/libquorvel-web-process.so"
check "installed: the bundle is the package manager's" test -f "$LIB/.quorvel-package"
check "installed: no user bundle marker" test ! -e "$LIB/.quorvel-bundle"
check "installed: nothing in /opt" bash -c "! dpkg-query -L quorvel | grep -q '^/opt'"
check "installed: every file matches its md5sum" bash -c "[ -s /var/lib/dpkg/info/quorvel.md5sums ] && dpkg --verify quorvel"
for f in "$LIB/quorvel" "$LIB/web-process/libquorvel-web-process.so"; do
  check "$(basename "$f"): BIND_NOW" bash -c "readelf -d '$f' | grep -qE 'FLAGS.*(BIND_NOW|NOW)'"
  check "$(basename "$f"): stack protector" bash -c "readelf --dyn-syms -W '$f' | grep -q '__stack_chk_fail'"
done
# Fortify replaces the calls whose buffer sizes the compiler knows: the program has such
# calls; for the small module lintian judges (above).
check "quorvel: fortified calls" bash -c "readelf --dyn-syms -W '$LIB/quorvel' | grep -qE ' __[a-z_]+_chk@'"
check "installed: menu entry" desktop-file-validate "$ENTRY"
check "installed: autostart entry" desktop-file-validate "/etc/xdg/autostart/$ID.desktop"
check_installed_files /usr "$ID"
check "installed: /usr/bin/quorvel is the program" test "$(readlink -f /usr/bin/quorvel)" = "$LIB/quorvel"
mapfile -t FILES < <(dpkg-query -L quorvel | while read -r f; do if [ -f "$f" ] || [ -L "$f" ]; then echo "$f"; fi; done)

check_autostart_hidden "/etc/xdg/autostart/$ID.desktop" "$ID" /usr/bin/quorvel
start_from_entry "$ENTRY" "$ID"
check_windows "$ENTRY"
check_cache_folder "$ID"
check_capture
if [ "$failed" -ne 0 ]; then echo "--- program output"; tail -40 "$WORK/app.log"; fi
stop_program

apt_get purge quorvel >"$WORK/apt.log" 2>&1 || { cat "$WORK/apt.log"; echo "[bundle] FAILED: apt-get purge"; exit 1; }
check "removed: the package" bash -c "! dpkg-query -W -f='\${Status}' quorvel 2>/dev/null | grep -q 'ok installed'"
left=()
for f in "${FILES[@]}"; do if [ -e "$f" ] || [ -L "$f" ]; then left+=("$f"); fi; done
check "removed: all ${#FILES[@]} of its files (left: ${left[*]:-none})" test "${#left[@]}" -eq 0
check "removed: $LIB" test ! -e "$LIB"
check "removed: the user's history is kept" test -f "$DB"
exit "$failed"
