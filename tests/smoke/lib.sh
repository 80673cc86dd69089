# Helpers shared by the desktop scripts: a temporary HOME, the program started in it, its
# windows and processes.
export DBUS_SESSION_BUS_ADDRESS=disabled: NO_AT_BRIDGE=1
# An X11 session of its own, whatever session the tests are started from.
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR WAYLAND_DISPLAY XDG_SESSION_TYPE

SMOKE_DIR="$(mktemp -d /tmp/quorvel-smoke.XXXXXX)"
export HOME="$SMOKE_DIR/home"
mkdir -p "$HOME"
DATA_DIR="$HOME/.local/share/app.quorvel.desktop"
LOG="$SMOKE_DIR/quorvel.log"
QUORVEL_PID=""
HELPER_PIDS=()
failures=0

# check "what" command...: runs the command and counts a failure; its status is the command's.
check() {
  local what="$1"; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); return 1; fi
}

# wait_for SECONDS COMMAND...: true as soon as COMMAND succeeds (tried every 0.1 s), false once
# SECONDS have passed. Limits are for a loaded machine: the wait ends when the condition holds.
wait_for() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}

# db_query SQL: the first column of each row of the program's database, one a line.
db_query() { python3 -c 'import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); print("\n".join(str(r[0]) for r in c.execute(sys.argv[2])))' "$DATA_DIR/quorvel.db" "$1" 2>/dev/null; }

cleanup() {
  [ -n "$QUORVEL_PID" ] && kill -KILL "$QUORVEL_PID" 2>/dev/null
  for p in "${HELPER_PIDS[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$SMOKE_DIR"
}
trap cleanup EXIT

# start_quorvel BINARY [ARGUMENT...]: starts it with start-up timing and the pages' console in
# the log, and waits for setup (60 s), or for the program to end.
start_quorvel() {
  QUORVEL_STARTUP_TIMING=1 QUORVEL_WEB_CONSOLE=1 "$@" >"$LOG" 2>&1 &
  QUORVEL_PID=$!
  wait_for 60 setup_done_or_ended && grep -q "setup done" "$LOG"
}
setup_done_or_ended() { grep -q "setup done" "$LOG" || ! kill -0 "$QUORVEL_PID" 2>/dev/null; }

# copied_text_stored TEXT: copies TEXT as another application does and answers whether the
# program stores it once (5 s).
copied_text_stored() {
  printf '%s' "$1" >"$SMOKE_DIR/copy.txt"
  xclip -quiet -selection clipboard -i "$SMOKE_DIR/copy.txt" >/dev/null 2>&1 &
  HELPER_PIDS+=($!)
  for _ in $(seq 1 50); do
    [ "$(db_query "select count(*) from clips where content='$1'")" = 1 ] && return 0
    sleep 0.1
  done
  return 1
}

# Ends the running program with SIGTERM and checks that it exits with status 0.
stop_quorvel() {
  kill -TERM "$QUORVEL_PID"
  wait "$QUORVEL_PID"
  local status=$?
  QUORVEL_PID=""
  check "SIGTERM ends it with status 0" test "$status" = 0
}
startup_ms() { sed -n 's/.*setup done \([0-9]*\) ms.*/\1/p' "$LOG" | head -1; }

# visible_window TITLE: the id of the mapped top-level window with exactly that title.
visible_window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1; }

# web_processes: the WebKit helper processes of the program.
web_processes() { pgrep -P "$QUORVEL_PID" 2>/dev/null; }

rss_kib() { awk '/^VmRSS/ {print $2}' "/proc/$1/status" 2>/dev/null; }

# driver_code_gone PID [MAX_KIB]: true once the resident code of the GL driver (Mesa's DRI
# drivers and LLVM) in process PID is under MAX_KIB (default 1, that is none) (15 s), as it
# stays when nothing runs it.
driver_code_gone() {
  local kib max="${2:-1}"
  for _ in $(seq 1 150); do
    [ -n "$1" ] && [ -r "/proc/$1/smaps" ] || { echo "  (no process $1)"; return 1; }
    kib="$(awk '/^[0-9a-f]+-[0-9a-f]+ / { code = ($2 == "r-xp" && ($6 ~ /\/libLLVM/ || $6 ~ /\/dri\//)) }
                code && $1 == "Rss:" { kib += $2 } END { print kib + 0 }' "/proc/$1/smaps" 2>/dev/null)"
    [ -n "$kib" ] && [ "$kib" -lt "$max" ] && return 0
    sleep 0.1
  done
  echo "  (the GL driver's code resident in $1: ${kib:-?} KiB)"
  return 1
}

start_openbox() {
  if command -v openbox >/dev/null && ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
    openbox --sm-disable >/dev/null 2>&1 &
    HELPER_PIDS+=($!)
    for _ in $(seq 1 50); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
      sleep 0.1
    done
  fi
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}
