# Checks of the stored clips for the desktop scripts (after tests/smoke/lib.sh).

clip_count() { db_query "select count(*) from clips"; }
last_id() { db_query "select max(id) from clips"; }

# wait_rows N: true once the store holds N clips (5 s).
wait_rows() {
  for _ in $(seq 1 100); do
    [ "$(clip_count)" = "$1" ] && return 0
    sleep 0.05
  done
  echo "  (the store holds $(clip_count) clips, not $1)"
  return 1
}

# same_pixels ID FILE: the image clip ID decodes to exactly the RGBA pixels of FILE.
same_pixels() {
  python3 - "$DATA_DIR/quorvel.db" "$1" "$SMOKE_DIR/stored.png" <<'PY' || return 1
import base64, sqlite3, sys
content = sqlite3.connect(sys.argv[1]).execute("select content from clips where id = ?", (int(sys.argv[2]),)).fetchone()[0]
prefix = "data:image/png;base64,"
assert content.startswith(prefix), content[:40]
open(sys.argv[3], "wb").write(base64.b64decode(content[len(prefix):]))
PY
  local stored copied
  stored="$(convert "$SMOKE_DIR/stored.png" -depth 8 rgba:- | sha256sum)"
  copied="$(convert "$2" -depth 8 rgba:- | sha256sum)"
  [ "$stored" = "$copied" ]
}

# wayland_connections PID: how many connections process PID holds to the Wayland display.
wayland_connections() {
  ss -xpn 2>/dev/null | python3 -c '
import sys
socket, pid = sys.argv[1], "pid=%s," % sys.argv[2]
rows = [line.split() for line in sys.stdin if line.startswith("u_str")]
served = {r[5] for r in rows if len(r) > 7 and r[4] == socket}
print(sum(1 for r in rows if len(r) > 7 and pid in " ".join(r[8:]) and r[7] in served))' "$WAYLAND_DISPLAY" "$1"
}

# finish NAME: the script's end, with the program's log on failure.
finish() {
  if [ "$failures" -gt 0 ]; then
    echo "--- quorvel log"; cat "$LOG"
    exit 1
  fi
  echo "$1 passed"
}
