#!/usr/bin/env python3
"""Main-loop stall of copying a 4K image clip back, on the test host.

Usage: bench_copy_stall.py PATH/TO/quorvel-testhost

Stores a 3840x2160 PNG clip, then sends copy_clip_by_id and at once a `windows` op (served
on the main loop) and prints how long each took to answer. The `windows` figure is the
main loop's stall.
"""
import base64, json, random, shutil, struct, subprocess, sys, tempfile, time, zlib
W, H = 3840, 2160
def png(w, h):
    rnd = random.Random(1)
    rows = []
    noise = bytes(rnd.getrandbits(8) for _ in range(4096))
    for y in range(h):
        row = bytearray(b'\x00')
        base = bytes(((x * 7 + y * 3) & 0xFF) for x in range(256))
        line = bytearray()
        while len(line) < w * 4:
            line += base
        line = line[:w*4]
        # some noisy spans, like text in a screenshot
        if y % 9 < 3:
            o = (y * 37) % 2048
            line[o:o+1024] = noise[o % 1024: o % 1024 + 1024][:1024].ljust(1024, b'\x10')
        for i in range(3, len(line), 4): line[i] = 255
        row += line
        rows.append(bytes(row))
    raw = b''.join(rows)
    def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0)) + chunk(b'IDAT', zlib.compress(raw, 6)) + chunk(b'IEND', b'')
data = png(W, H)
print("png bytes", len(data), file=sys.stderr)
d = tempfile.mkdtemp()
p = subprocess.Popen([sys.argv[1], '--data', d], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1)
def send(o): p.stdin.write(json.dumps(o) + '\n'); p.stdin.flush()
def read(): return json.loads(p.stdout.readline())
read(); time.sleep(0.5)
send({"id": 1, "op": "copy_image", "png": base64.b64encode(data).decode()}); read()
cid = None
for _ in range(200):
    send({"id": 2, "op": "invoke", "window": "main", "cmd": "get_clips"})
    r = read()
    if r.get("value"): cid = r["value"][0][3]; break
    time.sleep(0.1)
print("clip", cid, file=sys.stderr)
for n in range(5):
    t0 = time.monotonic()
    send({"id": 10 + n, "op": "invoke", "window": "popup", "cmd": "copy_clip_by_id", "args": {"id": cid}})
    send({"id": 100 + n, "op": "windows"})
    got = {}
    while len(got) < 2:
        r = read(); got[r["id"]] = time.monotonic() - t0
    print(f"copy_clip_by_id answered after {got[10+n]*1000:.0f} ms; a windows op sent after it answered after {got[100+n]*1000:.0f} ms (order: {'copy first' if got[10+n] <= got[100+n] else 'windows first'})")
    time.sleep(0.3)
send({"id": 999, "op": "exit"}); p.wait(5)
shutil.rmtree(d, ignore_errors=True)
