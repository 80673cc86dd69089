#!/usr/bin/env python3
"""Hostile clients of the instance socket: IDLE connections that never send, and TRICKLING ones
that send a byte of "toggle-popup" every 0.9 s (reconnecting when dropped). Runs until killed;
prints "connected N" once the idle ones are in.

Usage: instance_clients.py SOCKET IDLE TRICKLING
"""
import socket
import sys
import threading
import time

path, idle_count, trickling_count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])


def trickle():
    while True:
        try:
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.connect(path)
            for byte in b"toggle-popup":
                s.send(bytes([byte]))
                time.sleep(0.9)
        except OSError:
            time.sleep(0.1)


for _ in range(trickling_count):
    threading.Thread(target=trickle, daemon=True).start()
idle = []
for _ in range(idle_count):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.setblocking(False)
    try:
        s.connect(path)
    except BlockingIOError:
        pass
    idle.append(s)
print(f"connected {len(idle)}", flush=True)
while True:
    time.sleep(60)
