#!/usr/bin/env bash
# Installs what building and running Quorvel need; with --test also what the tests need.
# Safe to run again.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
TESTS=""
[ "${1:-}" = "--test" ] && TESTS=1

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates openssl
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev
  libx11-dev libxfixes-dev libxtst-dev libxrandr-dev libxcb-xfixes0-dev
  libwayland-dev libwayland-bin wayland-protocols libgtk-layer-shell-dev
  nlohmann-json3-dev libpng-dev libjpeg-dev libtiff-dev libdeflate-dev libbrotli-dev
  libcurl4-openssl-dev libsodium-dev libarchive-dev
  nodejs npm
  fonts-noto-color-emoji
)
TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xclip xdotool x11-utils openbox dbus imagemagick python3
  chromium minisign desktop-file-utils
  clang libclang-rt-dev
  chromium minisign desktop-file-utils python3-dbus python3-gi gir1.2-gtk-3.0 xterm stterm
  sway xwayland wl-clipboard wtype grim mutter dbus-daemon x11-xserver-utils iproute2
  chromium minisign desktop-file-utils lintian xcompmgr
  chromium minisign desktop-file-utils strace libxdamage-dev
  python3-dbus python3-gi trayer waybar
  sway xwayland wl-clipboard grim mutter dbus-daemon x11-xserver-utils iproute2
)
# The KDE Plasma desktop tests: a headless KWin (tests/wayland/kwin_desktop.sh).
TEST_PACKAGES+=(kwin-wayland python3-dbus)
[ -n "$TESTS" ] && PACKAGES+=("${TEST_PACKAGES[@]}")

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# node/npm may come from elsewhere on some images
if command -v node >/dev/null && command -v npm >/dev/null; then
  missing=("${missing[@]/nodejs}"); missing=("${missing[@]/npm}")
fi
clean=()
for p in "${missing[@]}"; do [ -n "$p" ] && clean+=("$p"); done

if [ "${#clean[@]}" -gt 0 ]; then
  echo "[setup] installing: ${clean[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${clean[@]}"
else
  echo "[setup] system packages present"
fi

# The engine tests drive the pages through WebKitWebDriver, which must be the very version
# of the installed WebKitGTK.
webkit="$(dpkg-query -W -f='${Version}' libwebkit2gtk-4.1-0 2>/dev/null || true)"
driver="$(dpkg-query -W -f='${Version}' webkit2gtk-driver 2>/dev/null || true)"
if [ -n "$TESTS" ] && [ -n "$webkit" ] && [ "$driver" != "$webkit" ]; then
  echo "[setup] installing: webkit2gtk-driver=$webkit"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "webkit2gtk-driver=$webkit"
fi

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
bash "$ROOT/tools/fetch-sqlite.sh"
if [ -f "$ROOT/web/package-lock.json" ]; then
  ( cd "$ROOT/web" && { [ -d node_modules ] && [ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund; } )
fi
