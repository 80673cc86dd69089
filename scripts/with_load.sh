#!/usr/bin/env bash
# with_load.sh N COMMAND [ARGUMENT...]: runs COMMAND with N busy loops beside it, as on a
# machine loaded by other builds, and stops them when it ends; exits with COMMAND's status.
# Each loop also ends by itself once this script is gone.
set -uo pipefail
n="${1:-}"
if ! [[ "$n" =~ ^[0-9]+$ ]] || [ "$#" -lt 2 ]; then
  echo "usage: with_load.sh N COMMAND [ARGUMENT...] (N: a number of busy loops)" >&2
  exit 2
fi
shift
loops=()
stop_loops() {
  [ "${#loops[@]}" -gt 0 ] && kill "${loops[@]}" 2>/dev/null
  wait "${loops[@]}" 2>/dev/null
  loops=()
  echo "[load] busy loops stopped; load average $(cut -d' ' -f1-3 /proc/loadavg)"
}
trap stop_loops EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
for _ in $(seq 1 "$n"); do
  # $$ is this script's PID in the subshell too.
  ( trap - EXIT; while kill -0 $$ 2>/dev/null; do for _ in {1..20000}; do :; done; done ) &
  loops+=($!)
done
echo "[load] $n busy loops beside: $*; load average $(cut -d' ' -f1-3 /proc/loadavg)"
"$@"
