#!/usr/bin/env bash
# Makes the Debian package of Quorvel from a build folder: OUT/quorvel_<version>_amd64.deb with
# the program and its web-process module in /opt/quorvel, the menu entry and icons under
# /usr/share, and an autostart entry in /etc/xdg/autostart. Its dependencies are read from what
# the program and the module link (dpkg-shlibdeps). The package manager owns the bundle, so the
# program's updater offers downloads instead of replacing it.
#   bash scripts/package.sh [OUT]    (BUILD_DIR: the build folder, default build; OUT: that folder)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
BUILD="$(realpath -m "${BUILD_DIR:-build}")"
OUT="$(realpath -m "${1:-$BUILD}")"
[ -f "$BUILD/CMakeCache.txt" ] || { echo "package: $BUILD is not a configured build folder" >&2; exit 2; }
cache() { sed -n "s/^$1:[A-Z]*=//p" "$BUILD/CMakeCache.txt"; }
VERSION="$(cache QUORVEL_VERSION)" ID="$(cache QUORVEL_BUNDLE_ID)"
cmake --build "$BUILD" --target quorvel

STAGE="$(mktemp -d)"
trap 'rm -rf "$STAGE"' EXIT
ROOTFS="$STAGE/root"
# With the prefix / the bundle lands in /opt/quorvel and the entry names /opt/quorvel/quorvel.
DESTDIR="$ROOTFS" cmake --install "$BUILD" --prefix / >/dev/null
mkdir -p "$ROOTFS/usr"
mv "$ROOTFS/share" "$ROOTFS/usr/share"
rm "$ROOTFS/opt/quorvel/.quorvel-bundle"
install -m 644 config/desktop/package-marker "$ROOTFS/opt/quorvel/.quorvel-package"
install -D -m 644 "$ROOTFS/usr/share/applications/$ID.desktop" "$ROOTFS/etc/xdg/autostart/$ID.desktop"
mkdir -p "$ROOTFS/usr/share/doc/quorvel"
cat >"$ROOTFS/usr/share/doc/quorvel/copyright" <<COPYRIGHT
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Quorvel

Files: *
Copyright: 2026 The Quorvel developers
License: proprietary
 All rights reserved.
COPYRIGHT
printf 'quorvel (%s) stable; urgency=medium\n\n  * Release %s.\n\n -- Quorvel <packages@quorvel.app>  %s\n' \
  "$VERSION" "$VERSION" "$(date -R -u -d @"${SOURCE_DATE_EPOCH:-$(date +%s)}")" |
  gzip -9n >"$ROOTFS/usr/share/doc/quorvel/changelog.gz"
# The bundle is one folder in /opt by design: the same layout as a user's install.
install -D -m 644 /dev/stdin "$ROOTFS/usr/share/lintian/overrides/quorvel" <<'OVERRIDES'
quorvel: dir-or-file-in-opt [opt/quorvel/*]
quorvel: dir-or-file-in-opt [opt/quorvel/]
OVERRIDES
find "$ROOTFS" -type d -exec chmod 755 {} +

# Dependencies: dpkg-shlibdeps reads a source package's control file from the folder it runs in.
mkdir -p "$STAGE/src/debian"
printf 'Source: quorvel\n\nPackage: quorvel\nArchitecture: amd64\n' >"$STAGE/src/debian/control"
DEPENDS="$(cd "$STAGE/src" && dpkg-shlibdeps -O --warnings=0 -e"$ROOTFS/opt/quorvel/quorvel" \
  -e"$ROOTFS/opt/quorvel/web-process/libquorvel-web-process.so" | sed -n 's/^shlibs:Depends=//p')"
[ -n "$DEPENDS" ] || { echo "package: no dependencies found" >&2; exit 1; }

mkdir -p "$ROOTFS/DEBIAN"
cat >"$ROOTFS/DEBIAN/control" <<CONTROL
Package: quorvel
Version: $VERSION
Architecture: amd64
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
mkdir -p "$OUT"
DEB="$OUT/quorvel_${VERSION}_amd64.deb"
dpkg-deb --root-owner-group -Zxz --build "$ROOTFS" "$DEB" >/dev/null
echo "$DEB"
