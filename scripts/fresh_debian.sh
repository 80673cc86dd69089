#!/usr/bin/env bash
# Proves the README on a fresh Debian 12: debootstrap makes a minimal bookworm root from the
# mirror this machine's apt uses, a clean clone of the checked-out commit goes in, and the
# README's two commands run there as root: `bash scripts/run.sh` (under an Xvfb inside, until
# the dashboard is mapped; a screenshot of it is kept) and `bash scripts/test.sh`. Prints the
# time and the size installed after each. Not part of CI: it downloads about 1.4 GB.
#   bash scripts/fresh_debian.sh [--again] [FOLDER]
#     needs root; FOLDER default build-fresh-root, emptied first; its logs and the screenshot
#     stay. --again keeps the root made by an earlier run and only clones the commit anew.
set -euo pipefail
AGAIN=""
[ "${1:-}" = "--again" ] && { AGAIN=1; shift; }
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
[ "$(id -u)" -eq 0 ] || { echo "fresh: needs root (debootstrap, chroot, mounts)" >&2; exit 2; }
DIR="$(realpath -m "${1:-$ROOT/build-fresh-root}")"
FS="$DIR/root" CLONE=/root/quorvel
command -v debootstrap >/dev/null ||
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap
for tool in xdotool import identify; do
  command -v "$tool" >/dev/null || { echo "fresh: $tool is missing (bash scripts/setup.sh --test)" >&2; exit 2; }
done
MIRROR="$(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' |
  awk '$2 == "bookworm" && $3 == "main" { print $1; exit }')"
[ -n "$MIRROR" ] || { echo "fresh: apt here has no bookworm main source" >&2; exit 2; }

mib() { du -sxm "$FS" | cut -f1; }
clock() { date +%s; }
report() { printf '[fresh] %-34s %6s s  %6s MiB installed  %5s packages\n' "$1" "$2" "$(mib)" \
  "$(chroot "$FS" dpkg-query -W -f='${db:Status-Abbrev}\n' | grep -c '^ii')"; }

if [ -n "$AGAIN" ] && [ -x "$FS/usr/bin/Xvfb" ]; then
  rm -rf "${FS:?}$CLONE"
  report "the root of an earlier run" "-"
else
  AGAIN=""
  rm -rf "$DIR"
  mkdir -p "$DIR"
  echo "[fresh] debootstrap bookworm from $MIRROR into $FS"
  t=$(clock)
  debootstrap --variant=minbase bookworm "$FS" "$MIRROR" >"$DIR/debootstrap.log" 2>&1 ||
    { tail -20 "$DIR/debootstrap.log"; exit 1; }
  report "debootstrap (minbase)" $(( $(clock) - t ))
fi
# A clean clone of this commit, as a new user's would be.
git clone -q --no-hardlinks "$ROOT" "$FS$CLONE"
git -C "$FS$CLONE" checkout -q "$(git -C "$ROOT" rev-parse HEAD)"
echo "[fresh] clone at $(git -C "$FS$CLONE" log -1 --format='%h %s' | cut -c1-90)"
cp /etc/resolv.conf "$FS/etc/resolv.conf"
# This machine's own certificate authorities (an intercepting proxy's, say): the root's
# ca-certificates takes them in when setup installs it.
mkdir -p "$FS/usr/local/share/ca-certificates"
cp -r /usr/local/share/ca-certificates/. "$FS/usr/local/share/ca-certificates/"
[ -x "$FS/usr/sbin/update-ca-certificates" ] && chroot "$FS" update-ca-certificates >/dev/null 2>&1

# In a mount namespace of its own, so that nothing stays mounted when this script ends.
in_root() {
  unshare --mount --propagation private -- sh -c '
    fs="$1"; shift
    mount -t proc proc "$fs/proc" && mount -t sysfs sys "$fs/sys" &&
      mount --rbind /dev "$fs/dev" && mount -t tmpfs -o mode=1777 shm "$fs/dev/shm" &&
      mount -t tmpfs -o mode=755 run "$fs/run" && mount -t tmpfs -o mode=1777 tmp "$fs/tmp" || exit 125
    mkdir -m 700 -p "$fs/run/user/0"
    exec chroot "$fs" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      HOME=/root LANG=C.UTF-8 XDG_RUNTIME_DIR=/run/user/0 DBUS_SESSION_BUS_ADDRESS=disabled: \
      NO_AT_BRIDGE=1 NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt "$@"' sh "$FS" "$@"
}

# The user's display: an Xvfb inside the root. Each in_root has its own /tmp and /run; the
# display's abstract socket is reachable from all of them, and from here.
if [ -z "$AGAIN" ]; then
  echo "[fresh] installing the user's display (xvfb) inside"
  in_root apt-get update -qq >"$DIR/xvfb.log" 2>&1
  in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends xvfb xauth \
    >>"$DIR/xvfb.log" 2>&1 || { tail -20 "$DIR/xvfb.log"; exit 1; }
  report "xvfb for the user's display" "-"
fi
rm -f "$FS/root/xvfb-display"
in_root sh -c 'exec Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>/root/xvfb-display' >/dev/null 2>&1 &
XPID=$!
APP_PID=""
trap 'kill $APP_PID $XPID 2>/dev/null || true' EXIT
for _ in $(seq 1 300); do IFS= read -r n 2>/dev/null <"$FS/root/xvfb-display" && break; n=""; sleep 0.1; done
[ -n "$n" ] || { echo "[fresh] FAILED: no Xvfb inside"; exit 1; }
export DISPLAY=":$n"
xdpyinfo >/dev/null || { echo "[fresh] FAILED: the Xvfb inside does not answer on $DISPLAY"; exit 1; }

echo "[fresh] bash scripts/run.sh (log: $DIR/run.log)"
t=$(clock)
in_root sh -c "cd $CLONE && DISPLAY=$DISPLAY exec bash scripts/run.sh" >"$DIR/run.log" 2>&1 &
APP_PID=$!
shown=""
while kill -0 "$APP_PID" 2>/dev/null; do
  if xdotool search --onlyvisible --name '^Quorvel$' >/dev/null 2>&1; then shown=1; break; fi
  sleep 2
done
if [ -z "$shown" ]; then tail -30 "$DIR/run.log"; echo "[fresh] FAILED: bash scripts/run.sh"; exit 1; fi
report "bash scripts/run.sh to the dashboard" $(( $(clock) - t ))
xdotool search --sync --onlyvisible --name '^Quorvel$' >/dev/null
# The page paints after the window maps: wait for more than a blank window's colours.
for _ in $(seq 1 60); do
  import -window root "$DIR/dashboard.png"
  [ "$(identify -format %k "$DIR/dashboard.png")" -gt 200 ] && break
  sleep 1
done
echo "[fresh] screenshot: $DIR/dashboard.png"
kill "$APP_PID"; wait "$APP_PID" 2>/dev/null || true
APP_PID=""

echo "[fresh] bash scripts/test.sh (log: $DIR/test.log)"
t=$(clock)
set +e
in_root sh -c "cd $CLONE && bash scripts/test.sh" >"$DIR/test.log" 2>&1
rc=$?
set -e
report "bash scripts/test.sh (exit $rc)" $(( $(clock) - t ))
grep -E '^\[test\]' "$DIR/test.log" | tail -15
du -sm "$FS/var/cache/apt/archives" | awk '{ print "[fresh] downloaded .deb files kept: " $1 " MiB" }'
exit "$rc"
