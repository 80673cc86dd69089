#!/usr/bin/env bash
# Prints start-up and memory figures of quorvel on the current display (run on demand):
# time from process start to setup done, and resident memory of quorvel and its web
# processes once idle with the four configured windows. Usage: figures.sh BINARY [RUNS]
set -uo pipefail
BIN="$1"
RUNS="${2:-3}"
[ -n "${DISPLAY:-}" ] || { echo "needs DISPLAY"; exit 2; }
. "$(dirname "$0")/lib.sh"

pss_kib() { awk '/^Pss:/ {print $2}' "/proc/$1/smaps_rollup" 2>/dev/null; }

for run in $(seq 1 "$RUNS"); do
  rm -rf "$HOME/.local"
  start_quorvel "$BIN" || { echo "run $run: no setup"; cat "$LOG"; exit 1; }
  echo "run $run: setup done $(startup_ms) ms after process start"
  if [ "$run" = "$RUNS" ]; then
    sleep 10
    total=0
    for p in "$QUORVEL_PID" $(web_processes); do
      r=$(rss_kib "$p"); total=$((total + r))
      printf '  %-16s RSS %6d KiB  PSS %6d KiB\n' "$(cat /proc/$p/comm)" "$r" "$(pss_kib "$p")"
    done
    printf '  %-16s RSS %6d KiB\n' "total" "$total"
  fi
  kill -TERM "$QUORVEL_PID"; wait "$QUORVEL_PID" 2>/dev/null; QUORVEL_PID=""
  sleep 1
done
