#!/usr/bin/env bash
# quorvel starts with a temporary HOME, makes its data folder and database, shows `main` with
# the page rendered, captures a copied text, hands a second start over to itself (and the
# command line's --toggle-popup), and ends with status 0 on SIGTERM.
set -uo pipefail
BIN="$1"
if [ -z "${DISPLAY:-}" ]; then
  echo "SKIP: no DISPLAY; the desktop smoke test needs an X server (scripts/test.sh starts Xvfb)"
  exit 77
fi
. "$(dirname "$0")/lib.sh"


have_wm=0
start_openbox && have_wm=1

# The command line before any instance runs: --help, --version, and a wrong option.
help_text=$("$BIN" --help 2>&1)
check "--help ends with status 0" test $? = 0
for option in --toggle-popup --paste-next; do
  check "--help lists $option" grep -q -- "^  $option " <<<"$help_text"
done
version_text=$("$BIN" --version 2>&1)
check "--version ends with status 0" test $? = 0
check "--version names the version" grep -qx "quorvel [0-9][0-9.]*" <<<"$version_text"
"$BIN" --no-such-option >/dev/null 2>&1
check "a wrong option ends with status 2" test $? = 2

# The instance channel lives in the runtime folder.
export XDG_RUNTIME_DIR="$SMOKE_DIR/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"

if ! start_quorvel "$BIN"; then
  echo "FAILED: quorvel did not finish setup"; cat "$LOG"; exit 1
fi
echo "setup done $(startup_ms) ms after process start"

check "data folder created" test -d "$DATA_DIR"
check "database created with its clips table" test "$(db_query "select count(*) from sqlite_master where name='clips'")" = 1

main_id=""
for _ in $(seq 1 50); do main_id=$(visible_window Quorvel); [ -n "$main_id" ] && break; sleep 0.1; done
check "main is shown" test -n "$main_id"
for title in "Quorvel Popup" "Quorvel Settings" "Quorvel Control"; do
  check "$title is hidden at start" test -z "$(visible_window "$title")"
done

# The page is rendered: the main window's pixels are not one flat colour.
if [ -n "$main_id" ]; then
  sleep 1
  eval "$(xdotool getwindowgeometry --shell "$main_id")"
  check "main is 900x620" test "${WIDTH}x${HEIGHT}" = "900x620"
  import -window root "$SMOKE_DIR/shot.png" 2>/dev/null
  colours=$(convert "$SMOKE_DIR/shot.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage -format %k info: 2>/dev/null)
  check "main shows the rendered page ($colours colours)" test "${colours:-0}" -gt 8
fi

# The web process gave back the GL driver's code, which it loads for its EGL display and
# never runs (the program's web-process module), a few seconds after its first page.
for p in $(web_processes); do
  grep -q '^WebKitWebProces' "/proc/$p/comm" 2>/dev/null || continue
  check "web process $p holds none of the GL driver's code" driver_code_gone "$p"
done

# The pages run under the content-security policy without refusals or script errors.
check "no page logged an error" test -z "$(grep -E 'CONSOLE .*ERROR' "$LOG")"

# A copied text is captured.
check "the copied text is stored once" copied_text_stored "smoke copy $RANDOM$RANDOM"

# A second start hands over to the running one and ends with 0. Under a window manager main
# is closed (hidden) first and must be shown again.
if [ "$have_wm" = 1 ] && [ -n "$main_id" ]; then
  xdotool windowactivate --sync "$main_id" key --clearmodifiers alt+F4 2>/dev/null
  for _ in $(seq 1 30); do [ -z "$(visible_window Quorvel)" ] && break; sleep 0.1; done
  check "closing main hides it and the program keeps running" \
    test -z "$(visible_window Quorvel)" -a -d "/proc/$QUORVEL_PID"
fi
timeout 20 "$BIN" >"$SMOKE_DIR/second.log" 2>&1
check "a second start ends with status 0" test $? = 0
check "the first instance keeps running" kill -0 "$QUORVEL_PID"
shown=""
for _ in $(seq 1 30); do shown=$(visible_window Quorvel); [ -n "$shown" ] && break; sleep 0.1; done
check "main is shown after the second start" test -n "$shown"
check "the instance socket is in the runtime folder" test -S "$(ls "$XDG_RUNTIME_DIR"/quorvel-*.sock 2>/dev/null | head -1)"

# --toggle-popup opens the popup in the running instance, and a second one closes it.
timeout 20 "$BIN" --toggle-popup >"$SMOKE_DIR/toggle.log" 2>&1
check "--toggle-popup ends with status 0" test $? = 0
popup=""
for _ in $(seq 1 50); do popup=$(visible_window "Quorvel Popup"); [ -n "$popup" ] && break; sleep 0.1; done
check "--toggle-popup shows the popup" test -n "$popup"
sleep 0.4  # past the shortcut's debounce
timeout 20 "$BIN" --toggle-popup >>"$SMOKE_DIR/toggle.log" 2>&1
for _ in $(seq 1 50); do [ -z "$(visible_window "Quorvel Popup")" ] && break; sleep 0.1; done
check "a second --toggle-popup hides it" test -z "$(visible_window "Quorvel Popup")"

# The hand-over comes before any display is opened: a start without one still reaches the
# running instance.
env -u DISPLAY timeout 20 "$BIN" >"$SMOKE_DIR/third.log" 2>&1
check "a start without a display hands over and ends with status 0" test $? = 0

# SIGTERM ends the program with status 0, web processes included.
helpers=$(web_processes)
stop_quorvel
gone=1
for _ in $(seq 1 50); do
  gone=1
  for p in $helpers; do kill -0 "$p" 2>/dev/null && gone=0; done
  [ "$gone" = 1 ] && break
  sleep 0.1
done
check "its web processes end with it" test "$gone" = 1

# With no instance running, --toggle-popup starts the program and then opens the popup.
if start_quorvel "$BIN" --toggle-popup; then
  popup=""
  for _ in $(seq 1 100); do popup=$(visible_window "Quorvel Popup"); [ -n "$popup" ] && break; sleep 0.1; done
  check "a first start with --toggle-popup shows the popup" test -n "$popup"
  kill -TERM "$QUORVEL_PID"
  wait "$QUORVEL_PID"
  QUORVEL_PID=""
else
  check "a first start with --toggle-popup finishes setup" false
fi

# Start-up failures end the process with 101 after one line naming the failure; without a
# terminal the same line is shown in a dialog, which is closed here with Return.
expect_startup_failure() {  # expect_startup_failure "what" "line start"; HOME prepared by caller
  local out="$SMOKE_DIR/failure.log" status dialog="" pid
  "$BIN" >"$out" 2>&1 &
  pid=$!
  for _ in $(seq 1 300); do
    dialog=$(visible_window "Quorvel could not start")
    [ -n "$dialog" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  check "$1: a dialog shows the failure" test -n "$dialog"
  if [ -n "$dialog" ]; then
    sleep 0.5
    import -window root "$SMOKE_DIR/dialog-$2.png" 2>/dev/null
    [ -n "${QUORVEL_SMOKE_SHOTS:-}" ] && cp "$SMOKE_DIR/dialog-$2.png" "$QUORVEL_SMOKE_SHOTS/"
    # Return again while the program runs, for up to 5 s: in one run on a busy machine none
    # of the dialogs took the first one.
    for _ in $(seq 1 5); do
      xdotool windowactivate --sync "$dialog" key Return 2>/dev/null || xdotool key --window "$dialog" Return
      for _ in $(seq 1 10); do kill -0 "$pid" 2>/dev/null || break 2; sleep 0.1; done
    done
  fi
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid"
  status=$?
  check "$1: status 101" test "$status" = 101
  check "$1: the line \"$2...\"" grep -q "^$2" "$out"
  [ "$status" = 101 ] || cat "$out"
}
data_of() { echo "$1/.local/share/app.quorvel.desktop"; }
export HOME="$SMOKE_DIR/home-no-folder"
mkdir -p "$HOME"
printf 'not a folder' >"$HOME/.local"
expect_startup_failure "a data folder that cannot be created" "failed to create app data directory"

export HOME="$SMOKE_DIR/home-bad-db"
mkdir -p "$(data_of "$HOME")"
head -c 4096 /dev/urandom >"$(data_of "$HOME")/quorvel.db"
expect_startup_failure "a quorvel.db that is not a database" "failed to create tables"

# Another program's store is refused and left byte for byte as it was.
export HOME="$SMOKE_DIR/home-foreign"
mkdir -p "$(data_of "$HOME")"
python3 -c 'import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); c.executescript("CREATE TABLE clips (id INTEGER PRIMARY KEY, body BLOB, ts REAL); INSERT INTO clips (body) VALUES (x\x27ff\x27);"); c.commit()' \
  "$(data_of "$HOME")/quorvel.db"
sum_before=$(sha256sum <"$(data_of "$HOME")/quorvel.db")
expect_startup_failure "another program's store" "failed to open database"
check "another program's store is unchanged" test "$(sha256sum <"$(data_of "$HOME")/quorvel.db")" = "$sum_before"

# A data folder another account planted, open to everyone, is refused (needs root to plant).
if [ "$(id -u)" = 0 ]; then
  export HOME="$SMOKE_DIR/home-planted"
  mkdir -p "$(data_of "$HOME")"
  chown 65534:65534 "$(data_of "$HOME")"
  chmod 0777 "$(data_of "$HOME")"
  expect_startup_failure "a planted world-writable data folder" "failed to create app data directory"
  check "the refusal names the folder and why" grep -q "$(data_of "$HOME"): it belongs to another account" "$SMOKE_DIR/failure.log"
fi

# A store of a newer version is shown read-only, and left byte for byte as it was.
export HOME="$SMOKE_DIR/home-newer"
mkdir -p "$(data_of "$HOME")"
python3 -c 'import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); c.executescript("CREATE TABLE clips (id INTEGER PRIMARY KEY AUTOINCREMENT, content TEXT NOT NULL, category TEXT NOT NULL DEFAULT \x27text\x27, pinned INTEGER NOT NULL DEFAULT 0, created_at DATETIME DEFAULT CURRENT_TIMESTAMP, saved INTEGER NOT NULL DEFAULT 0, expires_at INTEGER DEFAULT NULL, origin TEXT); CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL); INSERT INTO clips (content) VALUES (\x27from a newer version\x27); PRAGMA user_version = 7;"); c.commit()' \
  "$(data_of "$HOME")/quorvel.db"
sum_before=$(sha256sum <"$(data_of "$HOME")/quorvel.db")
if start_quorvel "$BIN"; then
  check "a newer store is shown read-only" grep -q "the history is shown read-only: it was written by a newer version" "$LOG"
  kill -TERM "$QUORVEL_PID"; wait "$QUORVEL_PID"; QUORVEL_PID=""
else
  check "a newer store starts" false
fi
check "a newer store is unchanged" test "$(sha256sum <"$(data_of "$HOME")/quorvel.db")" = "$sum_before"

if [ "$failures" -gt 0 ]; then
  echo "--- quorvel log"; cat "$LOG"
  exit 1
fi
echo "desktop smoke test passed"
