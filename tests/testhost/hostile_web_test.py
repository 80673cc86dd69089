#!/usr/bin/env python3
"""quorvel-testhost --serve against hostile local clients: requests announcing a GiB body, bridge
sockets without the run's token (also from another account), and idle connections that would
fill every place.

Usage: hostile_web_test.py PATH/TO/quorvel-testhost
"""
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading

MiB = 1 << 20
failures = []


def check(what, ok, detail=""):
    print(("ok: " if ok else "FAILED: ") + what + (f" ({detail})" if detail and not ok else ""))
    if not ok:
        failures.append(what)


def connect(port):
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    return s


def status_line(s):
    data = b""
    try:
        while b"\r\n" not in data:
            chunk = s.recv(4096)
            if not chunk:
                break
            data += chunk
    except OSError:
        pass
    return data.split(b"\r\n", 1)[0].decode(errors="replace")


def handshake(port, query, origin=None):
    """The status line the bridge answers a WebSocket handshake with."""
    s = connect(port)
    head = (f"GET /__bridge{query} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
            "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n")
    if origin:
        head += f"Origin: {origin}\r\n"
    s.sendall((head + "\r\n").encode())
    line = status_line(s)
    return line, s


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


if len(sys.argv) == 4 and sys.argv[1] == "--handshake":  # as another account: one status line
    print(handshake(int(sys.argv[2]), sys.argv[3], origin=f"http://127.0.0.1:{sys.argv[2]}")[0])
    print(handshake(int(sys.argv[2]), sys.argv[3])[0])
    sys.exit(0)

binary = sys.argv[1]
data = tempfile.mkdtemp(prefix="quorvel-hostile-web-")
os.chmod(data, 0o755)  # the other account runs this script from here
host = subprocess.Popen([binary, "--data", os.path.join(data, "d"), "--serve", "0"], stdin=subprocess.PIPE,
                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                        env={**os.environ, "DBUS_SESSION_BUS_ADDRESS": "disabled:", "NO_AT_BRIDGE": "1"})
try:
    ready = json.loads(host.stdout.readline())
    port, token = ready["port"], ready.get("token", "")
    check("the ready line names a token", len(token) >= 32, repr(token))
    served = ""
    while "serving on" not in served:
        served = host.stderr.readline()
    check("the page address the host names carries the token", f"?token={token}" in served, served.strip())

    # Eight requests announcing a GiB each, sending what they can: refused before the body is
    # read, and the host's memory stays where it was.
    before = rss_kib(host.pid)
    answers = []

    def big_post():
        s = connect(port)
        s.sendall(f"POST / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nContent-Length: {1 << 30}\r\n\r\n".encode())
        chunk = bytes(MiB)
        try:
            for _ in range(64):
                s.sendall(chunk)
        except OSError:
            pass
        s.close()

    posts = [threading.Thread(target=big_post) for _ in range(8)]
    for t in posts:
        t.start()
    for t in posts:
        t.join()
    grown = rss_kib(host.pid) - before
    check("eight GiB bodies leave the host's memory under +20 MB", grown < 20 * 1024, f"+{grown} KiB")
    s = connect(port)
    s.sendall(f"POST / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nContent-Length: {1 << 30}\r\n\r\n".encode())
    line = status_line(s)
    check("a GiB body is answered 413 before it is sent", line.startswith("HTTP/1.1 413"), line)
    s.settimeout(10)
    try:
        rest = s.recv(65536)
        while rest:
            rest = s.recv(65536)
        closed = True
    except OSError:
        closed = False
    check("and the connection is closed", closed)

    # The bridge: only with the run's token, whatever the Origin says or lacks.
    own = f"http://127.0.0.1:{port}"
    for what, query, origin, want in [
        ("no token, no Origin", "?label=main", None, "403"),
        ("no token, the host's own Origin", "?label=main", own, "403"),
        ("a wrong token", "?label=main&token=" + "0" * len(token), own, "403"),
        ("the token, another site's Origin", f"?label=main&token={token}", "http://evil.test", "403"),
        ("the token", f"?label=main&token={token}", None, "101"),
        ("the token, the host's own Origin", f"?label=main&token={token}", own, "101"),
    ]:
        line, s = handshake(port, query, origin)
        check(f"bridge with {what}: {want}", line.startswith(f"HTTP/1.1 {want}"), line)
        s.close()
    if os.getuid() == 0:
        other = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", sys.executable,
                                os.path.abspath(__file__), "--handshake", str(port), "?label=main"],
                               capture_output=True, text=True, cwd="/", timeout=60)
        lines = other.stdout.splitlines()
        check("another account without the token is refused, Origin or not",
              len(lines) == 2 and all(l.startswith("HTTP/1.1 403") for l in lines), other.stdout + other.stderr)
    else:
        print("skipped: refusal of another account (needs root to be another account)")

    # 64 idle bridge sockets and 64 idle connections do not keep a page from loading.
    idle = []
    for _ in range(64):
        line, s = handshake(port, f"?label=main&token={token}")
        idle.append(s)
    for _ in range(64):
        idle.append(connect(port))
    s = connect(port)
    s.sendall(f"GET /popup HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
    line = status_line(s)
    check("a page loads past 128 idle connections", line.startswith("HTTP/1.1 200"), line)
    line, s = handshake(port, f"?label=popup&token={token}")
    check("and its bridge socket opens", line.startswith("HTTP/1.1 101"), line)
    for s in idle:
        s.close()
finally:
    host.kill()
    host.wait()
    subprocess.run(["rm", "-rf", data])

if failures:
    print(f"{len(failures)} failed")
    sys.exit(1)
print("hostile web clients test passed")
