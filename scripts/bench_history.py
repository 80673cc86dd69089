#!/usr/bin/env python3
"""Writes a realistic clip history into DIR/quorvel.db for the dashboard benchmark:
N clips of every category (newest last), IMAGES of them PNG images of about 2 MB."""
import base64, random, sqlite3, struct, sys, zlib
from pathlib import Path

def png(width, height, seed):
    rnd = random.Random(seed)
    raw = b''.join(b'\x00' + rnd.randbytes(width * 3) for _ in range(height))
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
    header = struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(raw, 1)) + chunk(b'IEND', b'')

def texts(rnd, i):
    words = 'alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike november oscar papa'.split()
    kind = i % 10
    if kind == 0:
        return f'https://example.org/{rnd.choice(words)}/{i}', 'link'
    if kind == 1:
        return f'{rnd.choice(words)}.{i}@example.com', 'email'
    if kind == 2:
        return f'function f{i}(x) {{\n  return x * {i};\n}}\n', 'code'
    if kind == 3:
        return str(rnd.randint(1, 10**9)), 'number'
    if kind == 4:
        return '#%06x' % rnd.randint(0, 0xffffff), 'color'
    n = rnd.choice([3, 8, 20, 60])
    return ' '.join(rnd.choice(words) for _ in range(n)) + f' #{i}', 'text'

def main():
    out = Path(sys.argv[1])
    total = int(sys.argv[2]) if len(sys.argv) > 2 else 100_000
    images = int(sys.argv[3]) if len(sys.argv) > 3 else 500
    out.mkdir(parents=True, exist_ok=True)
    db = sqlite3.connect(out / 'quorvel.db')
    db.executescript('''
        CREATE TABLE IF NOT EXISTS clips (id INTEGER PRIMARY KEY AUTOINCREMENT, content TEXT NOT NULL,
          category TEXT NOT NULL DEFAULT 'text', pinned INTEGER NOT NULL DEFAULT 0,
          created_at DATETIME DEFAULT CURRENT_TIMESTAMP, saved INTEGER NOT NULL DEFAULT 0,
          expires_at INTEGER DEFAULT NULL);
        CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);''')
    rnd = random.Random(7)
    pictures = ['data:image/png;base64,' + base64.b64encode(png(836, 836, s)).decode() for s in range(4)]
    every = max(1, total // max(1, images))
    rows = []
    made = 0
    for i in range(total):
        if made < images and i % every == every - 1:
            content, category = pictures[i % len(pictures)], 'image'
            made += 1
        else:
            content, category = texts(rnd, i)
        age = total - i
        rows.append((content, category, 1 if i % 997 == 0 else 0, 1 if i % 501 == 0 else 0, f'-{age} seconds'))
        if len(rows) >= 2000:
            db.executemany("INSERT INTO clips (content, category, pinned, saved, created_at) VALUES (?, ?, ?, ?, datetime('now', ?))", rows)
            rows.clear()
    db.executemany("INSERT INTO clips (content, category, pinned, saved, created_at) VALUES (?, ?, ?, ?, datetime('now', ?))", rows)
    db.commit()
    n, imgs = db.execute("SELECT count(*), sum(category = 'image') FROM clips").fetchone()
    print(f'{n} clips, {imgs} images, {len(pictures[0]) / 1e6:.1f} MB per image data URL')

if __name__ == '__main__':
    main()
