"""wait_clip.py DB TEXT SECONDS: succeeds once the store at DB holds a clip with TEXT."""
import sqlite3
import sys
import time

db, text, limit = sys.argv[1], sys.argv[2], float(sys.argv[3])
end = time.monotonic() + limit
while time.monotonic() < end:
    try:
        con = sqlite3.connect(f"file:{db}?mode=ro", uri=True, timeout=1)
        found = con.execute("SELECT 1 FROM clips WHERE content = ?", (text,)).fetchone()
        con.close()
        if found:
            sys.exit(0)
    except sqlite3.Error:
        pass
    time.sleep(0.2)
print(f"no clip {text!r} in {db} after {limit:g} s", file=sys.stderr)
sys.exit(1)
