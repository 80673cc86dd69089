#!/usr/bin/env bash
# The instance channel under hostile clients of the same user: trickling clients and 200 idle
# connections hold up neither --toggle-popup (answered well within 3 s) nor capture.
set -uo pipefail
BIN="$1"
if [ -z "${DISPLAY:-}" ]; then
  echo "SKIP: no DISPLAY; this test needs an X server (scripts/test.sh starts Xvfb)"
  exit 77
fi
. "$(dirname "$0")/lib.sh"

export XDG_RUNTIME_DIR="$SMOKE_DIR/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
if ! start_quorvel "$BIN"; then
  echo "FAILED: quorvel did not finish setup"; cat "$LOG"; exit 1
fi
sock="$(ls "$XDG_RUNTIME_DIR"/quorvel-*.sock 2>/dev/null | head -1)"
check "the instance socket is in the runtime folder" test -S "$sock"

python3 "$(dirname "$0")/instance_clients.py" "$sock" 200 8 >"$SMOKE_DIR/clients.log" 2>&1 &
HELPER_PIDS+=($!)
for _ in $(seq 1 100); do grep -qs connected "$SMOKE_DIR/clients.log" && break; sleep 0.1; done
check "200 idle clients connected" grep -qs "connected 200" "$SMOKE_DIR/clients.log"

# Each --toggle-popup must end with 0 within 3 s; the popup shows, then hides.
for want in shown hidden; do
  sleep 0.4  # past the shortcut's debounce
  timeout 3 "$BIN" --toggle-popup >>"$SMOKE_DIR/toggle.log" 2>&1
  check "--toggle-popup ($want) ends with status 0 within 3 s" test $? = 0
  popup=""
  for _ in $(seq 1 50); do
    popup=$(visible_window "Quorvel Popup")
    { [ "$want" = shown ] && [ -n "$popup" ]; } || { [ "$want" = hidden ] && [ -z "$popup" ]; } && break
    sleep 0.1
  done
  if [ "$want" = shown ]; then check "the popup is shown" test -n "$popup"
  else check "the popup is hidden" test -z "$popup"; fi
done

# Capture goes on meanwhile.
check "a copy made meanwhile is stored" copied_text_stored "hostile neighbours $RANDOM$RANDOM"

stop_quorvel
if [ "$failures" -gt 0 ]; then
  echo "--- quorvel log"; cat "$LOG"; cat "$SMOKE_DIR/toggle.log"
  exit 1
fi
echo "instance channel smoke test passed"
