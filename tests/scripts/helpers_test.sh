#!/usr/bin/env bash
# scripts/lib/node.sh names what is wrong with the node and npm on PATH; scripts/lib/xserver.sh
# gives a display that answers, and fails, saying so, when its Xvfb did not start.
set -uo pipefail
REPO="$(cd "$(dirname "$0")/../.." && pwd)"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
failed=0
check() {  # check <what> <command...>
  local what="$1"; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failed=1; fi
}

# A checkout whose .tools/node holds stand-ins that print the given versions.
fake_node() {  # fake_node DIR NODE_VERSION NPM_VERSION
  mkdir -p "$1/.tools/node/node_modules/.bin"
  printf '#!/bin/sh\necho %s\n' "$2" >"$1/.tools/node/node_modules/.bin/node"
  printf '#!/bin/sh\necho %s\n' "$3" >"$1/.tools/node/node_modules/.bin/npm"
  chmod +x "$1/.tools/node/node_modules/.bin/"*
}
problem() {  # problem CHECKOUT: what project_node_problem prints there
  ( ROOT="$1"; . "$REPO/scripts/lib/node.sh"; use_project_node; project_node_problem )
}
version="$(sed -n 's/^QUORVEL_NODE_VERSION=//p' "$REPO/scripts/lib/node.sh")"
npm_version="$(sed -n 's/^QUORVEL_NPM_VERSION=//p' "$REPO/scripts/lib/node.sh")"
fake_node "$WORK/right" "v$version" "$npm_version"
fake_node "$WORK/old" v18.20.4 "$npm_version"
fake_node "$WORK/old-npm" "v$version" 9.2.0
mkdir -p "$WORK/none"
while IFS='|' read -r name expect; do
  got="$(problem "$WORK/$name")"
  if [ -z "$expect" ]; then
    check "node check, $name: nothing to say (${got:-empty})" test -z "$got"
  else
    check "node check, $name: \"$got\" names $expect" grep -qF -- "$expect" <<<"$got"
  fi
done <<EOF_CASES
right|
old|is v18.20.4, not v$version
old-npm|is 9.2.0, not $npm_version
none|not the ones in $WORK/none/.tools/node/node_modules/.bin
EOF_CASES

. "$REPO/scripts/lib/xserver.sh"
if start_xvfb; then
  check "start_xvfb: $XVFB_DISPLAY answers" bash -c "xdpyinfo -display '$XVFB_DISPLAY' >/dev/null"
  check "start_xvfb: the server is the one started" \
    test "$(readlink "/proc/$XVFB_PID/exe")" = "$(readlink -f "$(command -v Xvfb)")"
  first="$XVFB_DISPLAY" first_pid="$XVFB_PID"
  start_xvfb && second="$XVFB_DISPLAY" && kill "$XVFB_PID"
  check "start_xvfb twice: two displays ($first, ${second:-none})" test -n "${second:-}" -a "${second:-}" != "$first"
  kill "$first_pid"
else
  check "start_xvfb starts a server" false
fi
# An Xvfb that ends at once (a display it cannot open, say).
mkdir -p "$WORK/bin"
printf '#!/bin/sh\nexit 1\n' >"$WORK/bin/Xvfb"
chmod +x "$WORK/bin/Xvfb"
PATH="$WORK/bin:$PATH" start_xvfb 2>"$WORK/err"
check "start_xvfb fails when its server ends" test "$?" -ne 0 -a -z "$XVFB_DISPLAY"
check "start_xvfb says so" grep -q 'did not start' "$WORK/err"
exit "$failed"
