"""Private X servers for the benches, as scripts/lib/xserver.sh starts them for the shell
scripts: Xvfb picks a free display itself (-displayfd), and the caller gets it only once the
server accepts connections."""
import os
import select
import subprocess
import time


def start_xvfb(screen="1920x1080x24", timeout=60.0):
    """Starts Xvfb; returns (process, display number as text). Raises OSError when the server
    did not start."""
    read_end, write_end = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen, "-nolisten", "tcp"],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + timeout
    try:
        while not number.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([read_end], [], [], left)[0]:
                break
            chunk = os.read(read_end, 16)
            if not chunk:  # the server ended
                break
            number += chunk
    finally:
        os.close(read_end)
    if not number.strip().isdigit():
        proc.kill()
        proc.wait()
        raise OSError("the private Xvfb did not start")
    return proc, number.decode().strip()


def start_openbox(display, env=None, timeout=30.0):
    """Starts openbox on :display; returns it once it manages the display."""
    env = dict(env or os.environ, DISPLAY=f":{display}")
    wm = subprocess.Popen(["openbox"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and wm.poll() is None:
        out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env, capture_output=True, text=True)
        if "window id" in out.stdout:
            return wm
        time.sleep(0.1)
    wm.kill()
    wm.wait()
    raise OSError(f"openbox did not start on :{display}")
