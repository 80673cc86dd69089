"""icon_sizes.py: reads `xprop -notype 32c _NET_WM_ICON` output on stdin and prints the icon
sizes it holds ("16x16 24x24 ..."), checking that every icon's pixel data is complete."""
import sys

text = sys.stdin.read()
if "=" not in text:
    sys.exit("no _NET_WM_ICON")
values = [int(v) for v in text.split("=", 1)[1].replace(",", " ").split()]
sizes, i = [], 0
while i < len(values):
    if i + 2 > len(values):
        sys.exit("truncated icon header")
    w, h = values[i], values[i + 1]
    if w <= 0 or h <= 0 or i + 2 + w * h > len(values):
        sys.exit(f"bad icon {w}x{h}")
    sizes.append(f"{w}x{h}")
    i += 2 + w * h
print(" ".join(sizes))
