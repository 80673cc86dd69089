#!/usr/bin/env bash
# Installs what building and running Quorvel need; with --test also what the tests need.
# Safe to run again.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"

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
  fonts-noto-color-emoji
)
TEST_PACKAGES=(
  # C++ tests, benchmarks, the ThreadSanitizer and fuzz builds
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-dev strace
  # X11 desktop tests
  xvfb xauth xclip xdotool x11-utils x11-xserver-utils openbox xcompmgr trayer xterm stterm
  libxdamage-dev imagemagick dbus dbus-daemon python3 python3-dbus python3-gi gir1.2-gtk-3.0
  # Wayland desktop tests
  sway xwayland wl-clipboard wtype grim mutter waybar iproute2
  # browser tests, the bundle and the Debian package
  chromium minisign desktop-file-utils lintian appstream man-db
)
# The KDE Plasma desktop tests: a headless KWin (tests/wayland/kwin_desktop.sh).
TEST_PACKAGES+=(kwin-wayland python3-dbus)
[ -n "$TESTS" ] && PACKAGES+=("${TEST_PACKAGES[@]}")

# The front end's Node comes from the npm registry (scripts/lib/node.sh); fetching it needs an
# npm of any version: the machine's, else Debian's.
. "$ROOT/scripts/lib/node.sh"
use_project_node
if [ -n "$(project_node_problem)" ] && ! command -v npm >/dev/null; then
  PACKAGES+=(nodejs npm)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "[setup] installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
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

if [ -n "$(project_node_problem)" ]; then
  echo "[setup] installing: Node.js $QUORVEL_NODE_VERSION and npm $QUORVEL_NPM_VERSION in $QUORVEL_NODE_HOME"
  rm -rf "$QUORVEL_NODE_HOME"
  mkdir -p "$QUORVEL_NODE_HOME"
  echo '{"private": true}' >"$QUORVEL_NODE_HOME/package.json"
  # The machine's npm may be older than what the project's npm asks for: it only fetches here.
  ( cd "$QUORVEL_NODE_HOME" && npm install --no-audit --no-fund --loglevel=error \
      "$(node_package)@$QUORVEL_NODE_VERSION" "npm@$QUORVEL_NPM_VERSION" )
  hash -r
  problem="$(project_node_problem)"
  [ -z "$problem" ] || { echo "[setup] FAILED: $problem" >&2; exit 1; }
fi

bash "$ROOT/tools/fetch-sqlite.sh"
if [ -f "$ROOT/web/package-lock.json" ]; then
  ( cd "$ROOT/web" && { [ -d node_modules ] && [ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund; } )
fi
