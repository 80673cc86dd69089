#!/usr/bin/env bash
# Makes the Debian package of Quorvel: OUT/quorvel_<version>_<arch>.deb with the program and its
# web-process module in /usr/lib/quorvel, the command /usr/bin/quorvel, what `cmake --install`
# puts under share/ (menu entry, icons, AppStream metainfo, manual page) in /usr/share, and an
# autostart entry in /etc/xdg/autostart. The program is built for it in a folder of its own
# (BUILD-deb) with Debian's hardening flags (dpkg-buildflags) and the build settings of BUILD.
# Its dependencies are read from what the program and the module link (dpkg-shlibdeps). The
# package manager owns the bundle, so the program's updater offers downloads instead of
# replacing it.
#   bash scripts/package.sh [OUT]    (BUILD_DIR: the build folder, default build; OUT: that folder)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
. scripts/lib/node.sh
. scripts/lib/autostart.sh
use_project_node
BUILD="$(realpath -m "${BUILD_DIR:-build}")"
OUT="$(realpath -m "${1:-$BUILD}")"
DEB_BUILD="$BUILD-deb"
[ -f "$BUILD/CMakeCache.txt" ] || { echo "package: $BUILD is not a configured build folder" >&2; exit 2; }
cache() { sed -n "s/^$1:[A-Z]*=//p" "$DEB_BUILD/CMakeCache.txt"; }
mapfile -t SETTINGS < <(sed -n 's/^\(QUORVEL_[A-Z_]*\):STRING=\(.*\)$/-D\1=\2/p' "$BUILD/CMakeCache.txt" |
  grep -v '^-DQUORVEL_BUNDLE_DIR=')
# BIND_NOW, fortify, stack protector and the rest of Debian's hardening.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
eval "$(dpkg-buildflags --export=sh)"
[ -f "$DEB_BUILD/CMakeCache.txt" ] || rm -rf "$DEB_BUILD"
# Given on every run, as CMake keeps the flags of a folder's first configure (and reads no
# CPPFLAGS, where _FORTIFY_SOURCE stands).
cmake -S . -B "$DEB_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_C_FLAGS="$CPPFLAGS $CFLAGS" -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" -DCMAKE_SHARED_LINKER_FLAGS="$LDFLAGS" -DCMAKE_MODULE_LINKER_FLAGS="$LDFLAGS" \
  -DQUORVEL_BUNDLE_DIR=lib/quorvel -DQUORVEL_AUTOMATION=OFF "${SETTINGS[@]}" >/dev/null
cmake --build "$DEB_BUILD" --target quorvel quorvel_web_process -j "$(nproc)"
VERSION="$(cache QUORVEL_VERSION)" ID="$(cache QUORVEL_BUNDLE_ID)" ARCH="$(dpkg --print-architecture)"

STAGE="$(mktemp -d)"
trap 'rm -rf "$STAGE"' EXIT
ROOTFS="$STAGE/root"
DESTDIR="$ROOTFS" cmake --install "$DEB_BUILD" >/dev/null
LIB="$ROOTFS/usr/lib/quorvel"
rm "$LIB/.quorvel-bundle"
install -m 644 config/desktop/package-marker "$LIB/.quorvel-package"
gzip -9n "$ROOTFS/usr/share/man/man1/quorvel.1"
write_autostart_entry "$ROOTFS/usr/share/applications/$ID.desktop" "$ROOTFS/etc/xdg/autostart/$ID.desktop"
mkdir -p "$ROOTFS/usr/share/doc/quorvel"
python3 scripts/package_copyright.py "$ROOT" >"$ROOTFS/usr/share/doc/quorvel/copyright"
printf 'quorvel (%s) stable; urgency=medium\n\n  * Release %s.\n\n -- Quorvel <packages@quorvel.app>  %s\n' \
  "$VERSION" "$VERSION" "$(date -R -u -d @"${SOURCE_DATE_EPOCH:-$(date +%s)}")" |
  gzip -9n >"$ROOTFS/usr/share/doc/quorvel/changelog.gz"
find "$ROOTFS" -type d -exec chmod 755 {} +

# Dependencies: dpkg-shlibdeps reads a source package's control file from the folder it runs in.
mkdir -p "$STAGE/src/debian"
printf 'Source: quorvel\n\nPackage: quorvel\nArchitecture: %s\n' "$ARCH" >"$STAGE/src/debian/control"
DEPENDS="$(cd "$STAGE/src" && dpkg-shlibdeps -O --warnings=0 -e"$LIB/quorvel" \
  -e"$LIB/web-process/libquorvel-web-process.so" | sed -n 's/^shlibs:Depends=//p')"
[ -n "$DEPENDS" ] || { echo "package: no dependencies found" >&2; exit 1; }

mkdir -p "$ROOTFS/DEBIAN"
cat >"$ROOTFS/DEBIAN/control" <<CONTROL
Package: quorvel
Version: $VERSION
Architecture: $ARCH
Maintainer: Quorvel <packages@quorvel.app>
Installed-Size: $(du -sk --exclude=DEBIAN "$ROOTFS" | cut -f1)
Depends: $DEPENDS
Section: utils
Priority: optional
Homepage: $(cache QUORVEL_SITE_URL)
Description: smart clipboard manager
 Quorvel keeps every text and image you copy in a local history, sorts
 the clips by kind and lets you find, pin, save, time and copy them again
 from a dashboard, a popup at the pointer opened by a global shortcut, and
 a tray menu. It starts with the desktop session.
CONTROL
# The autostart entry is the administrator's to change or remove; an upgrade keeps their edit.
echo "/etc/xdg/autostart/$ID.desktop" >"$ROOTFS/DEBIAN/conffiles"
( cd "$ROOTFS" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z |
    xargs -0 md5sum >DEBIAN/md5sums )
chmod 644 "$ROOTFS/DEBIAN/md5sums"
mkdir -p "$OUT"
DEB="$OUT/quorvel_${VERSION}_${ARCH}.deb"
dpkg-deb --root-owner-group -Zxz --build "$ROOTFS" "$DEB" >/dev/null
echo "$DEB"
