#!/usr/bin/env python3
"""The store on a real disk under load and under kill -9, with the real program.

Usage: bench_store_faults.py PATH/TO/quorvel [fsync] [lost] [kill]

Starts a private Xvfb and the program with a HOME on the disk of
/var/tmp, copies with xclip and reads the store with Python's sqlite3.
  fsync: fsync and fdatasync calls per stored clip (strace -f over 40 copies 300 ms apart;
         the program's own threads, and everything it started).
  lost:  copies lost of 200 made 250 ms apart while `dd oflag=sync` writes to the same disk.
  kill:  50 kill -9 (every other one while an image is being stored); acknowledged clips
         (seen in the store before the kill) missing afterwards, and integrity checks.
"""
import os, random, shutil, signal, sqlite3, struct, subprocess, sys, tempfile, time, zlib

import xserver

BIN = sys.argv[1]
PARTS = sys.argv[2:] or ['fsync', 'lost', 'kill']
IDENT = 'app.quorvel.desktop'
xvfb, DISPLAY = xserver.start_xvfb('1280x800x24')
os.environ['DISPLAY'] = f':{DISPLAY}'


def png(w, h, seed):
    """An RGBA PNG of noise, so that the program's own encoding has work to do."""
    rnd = random.Random(seed)
    line = bytes(rnd.getrandbits(8) for _ in range(w * 4))
    rows = b''.join(b'\x00' + line[(y * 97) % len(line):] + line[:(y * 97) % len(line)] for y in range(h))
    chunk = lambda t, d: struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0)) + \
        chunk(b'IDAT', zlib.compress(rows, 1)) + chunk(b'IEND', b'')


class Program:
    def __init__(self, home, wrap=()):
        self.home = home
        env = {k: v for k, v in os.environ.items() if not k.startswith('XDG_')}
        env.update(HOME=home, DISPLAY=f':{DISPLAY}', DBUS_SESSION_BUS_ADDRESS='disabled:', NO_AT_BRIDGE='1',
                   QUORVEL_STARTUP_TIMING='1')
        log = os.path.join(home, 'log.txt')
        start = os.path.getsize(log) if os.path.exists(log) else 0
        self.log = open(log, 'ab')
        self.proc = subprocess.Popen([*wrap, BIN], env=env, stdout=self.log, stderr=self.log, start_new_session=True)
        end = time.time() + 60
        while time.time() < end:
            with open(log, 'rb') as f:
                f.seek(start)
                if b'setup done' in f.read():
                    return
            time.sleep(0.1)
        raise RuntimeError('the program did not finish its setup')

    def kill9(self):
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.proc.wait()


def db_path(home):
    return os.path.join(home, '.local/share', IDENT, 'quorvel.db')


def contents(home):
    try:
        con = sqlite3.connect(f'file:{db_path(home)}?mode=ro', uri=True, timeout=10)
        rows = {r[0] for r in con.execute('select content from clips where category != ?', ('image',))}
        images = con.execute("select count(*) from clips where category = 'image'").fetchone()[0]
        con.close()
        return rows, images
    except sqlite3.Error:
        return set(), 0


def copy_text(text):
    subprocess.run(['xclip', '-selection', 'clipboard', '-i'], input=text.encode(), check=True)


def copy_image(path):
    subprocess.run(['xclip', '-selection', 'clipboard', '-t', 'image/png', '-i', path], check=True)


def new_home():
    return tempfile.mkdtemp(prefix='quorvel-store-bench-', dir='/var/tmp')


def fsync_part():
    home = new_home()
    trace = os.path.join(home, 'trace.txt')
    p = Program(home, ['strace', '-f', '-qq', '-ttt', '-e', 'trace=fsync,fdatasync', '-o', trace])
    time.sleep(2)
    program = int(subprocess.run(['pgrep', '-P', str(p.proc.pid), '-x', os.path.basename(BIN)[:15]],
                                 capture_output=True, text=True).stdout.split()[0])
    t0 = time.time()
    texts = [f'fsync bench {i} {random.random()}' for i in range(40)]
    for t in texts:
        copy_text(t)
        time.sleep(0.3)
    end = time.time() + 10
    while not set(texts) <= contents(home)[0] and time.time() < end:
        time.sleep(0.1)
    t1 = time.time()
    stored = len(set(texts) & contents(home)[0])
    threads = {int(t) for t in os.listdir(f'/proc/{program}/task')}
    p.kill9()
    calls = own = 0
    for line in open(trace):
        parts = line.split()
        if len(parts) > 2 and t0 <= float(parts[1]) <= t1 and ('fsync(' in line or 'fdatasync(' in line):
            calls += 1
            own += int(parts[0]) in threads
    print(f'fsync: {stored} clips stored; {own} fsync/fdatasync in the program ({own / max(stored, 1):.2f} per clip), '
          f'{calls} with its engine processes ({calls / max(stored, 1):.2f} per clip)')
    shutil.rmtree(home, ignore_errors=True)


def lost_part():
    home = new_home()
    p = Program(home)
    time.sleep(2)
    load = subprocess.Popen(['bash', '-c', f'while :; do dd if=/dev/zero of={home}/load bs=8k count=500 oflag=sync '
                             '2>/dev/null; done'], start_new_session=True)
    texts = [f'lost bench {i} {random.random()}' for i in range(200)]
    for t in texts:
        copy_text(t)
        time.sleep(0.25)
    time.sleep(5)
    os.killpg(load.pid, signal.SIGKILL)
    stored = len(set(texts) & contents(home)[0])
    p.kill9()
    print(f'lost: {200 - stored} of 200 copies lost under dd oflag=sync load')
    shutil.rmtree(home, ignore_errors=True)


def integrity(home):
    con = sqlite3.connect(db_path(home), timeout=10)
    ok = con.execute('pragma integrity_check').fetchone()[0]
    con.close()
    return ok


def kill_part():
    home = new_home()
    image = os.path.join(home, 'big.png')
    acked, image_kills, bad = [], 0, []
    for i in range(50):
        p = Program(home)
        if i and integrity(home) != 'ok':
            bad.append(i)
        text = f'kill bench {i} {random.random()}'
        copy_text(text)
        end = time.time() + 10
        while text not in contents(home)[0] and time.time() < end:
            time.sleep(0.05)
        if text in contents(home)[0]:
            acked.append(text)
        if i % 2:
            with open(image, 'wb') as f:
                f.write(png(1920, 1080, i))
            before = contents(home)[1]
            copy_image(image)
            time.sleep(random.uniform(0.05, 0.6))
            image_kills += contents(home)[1] == before  # killed before the image was stored
        else:
            time.sleep(random.uniform(0, 0.2))
        p.kill9()
    p = Program(home)
    time.sleep(1)
    present = contents(home)[0]
    p.kill9()
    missing = [t for t in acked if t not in present]
    print(f'kill: {len(acked)} acknowledged clips over 50 kill -9 ({image_kills} before the image being stored was '
          f'in the store); {len(missing)} missing after; integrity not ok after kills {bad or "none"}; '
          f'final check {integrity(home)}')
    shutil.rmtree(home, ignore_errors=True)


try:
    for part in PARTS:
        {'fsync': fsync_part, 'lost': lost_part, 'kill': kill_part}[part]()
finally:
    xvfb.terminate()
