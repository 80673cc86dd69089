# Fills a stopped program's store for the popup benchmark: N clips, of which IMAGES are
# 2 MB PNG images (one noise picture, stored as the data URL the program keeps).
import base64, os, sqlite3, struct, sys, zlib

db, total, images = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
side = 740  # 740 x 740 RGBA noise: about 2.2 MB once deflated
raw = b"".join(b"\x00" + os.urandom(side * 4) for _ in range(side))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0)) \
    + chunk(b"IDAT", zlib.compress(raw, 1)) + chunk(b"IEND", b"")
url = "data:image/png;base64," + base64.b64encode(png).decode()
cats = ["text", "link", "code", "email", "number", "color", "text", "text"]
words = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor".split()
con = sqlite3.connect(db)
every = max(1, total // max(1, images))
rows = []
made = 0
for i in range(total):
    age = total - i
    if made < images and i % every == 0:
        rows.append((url, "image", age))
        made += 1
        continue
    cat = cats[i % len(cats)]
    text = {
        "link": f"https://example.org/page/{i}",
        "email": f"person{i}@example.org",
        "number": str(i * 7919),
        "color": f"#{i % 0xFFFFFF:06x}",
        "code": f"const value{i} = compute({i});",
    }.get(cat, " ".join(words[(i + k) % len(words)] for k in range(6 + i % 20)) + f" {i}")
    rows.append((text, cat, age))
con.executemany(
    "INSERT INTO clips (content, category, pinned, created_at) VALUES (?, ?, 0, datetime('now', '-' || ? || ' seconds'))",
    rows,
)
con.commit()
print(f"{total} clips, {made} images of {len(png)} bytes")
