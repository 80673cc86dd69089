#!/usr/bin/env python3
"""Writes the Debian package's copyright file (machine-readable format 1.0): the program, the
SQLite compiled into it, and the npm packages whose code the front-end build bundles, each
with its version, copyright line and licence text from its own files.
    python3 scripts/package_copyright.py ROOT > copyright"""
import json
import pathlib
import re
import sys

# The packages whose code ends up in the pages: the Svelte runtime with what it imports, and
# Vite's module-preload helper.
BUNDLED = ["svelte", "clsx", "esm-env", "vite"]

root = pathlib.Path(sys.argv[1])


def licence_text(folder):
    for name in ("LICENSE", "LICENSE.md", "license", "license.md", "LICENSE.txt"):
        path = folder / name
        if path.is_file():
            return path.read_text(encoding="utf-8")
    raise SystemExit(f"copyright: no licence file in {folder}")


def copyright_lines(text, fallback):
    lines = [l.strip() for l in text.splitlines() if re.match(r"\s*Copyright\s*(\(c\)|©|\d)", l, re.I)]
    return [re.sub(r"^Copyright\s*(\(c\)|©)?\s*", "", l, flags=re.I) for l in lines] or [fallback]


def field(lines):
    return "\n ".join(lines)


def body(text):
    """A licence text as a field's continuation lines (blank lines become " .")."""
    out = []
    for line in text.strip().splitlines():
        out.append(" " + line.rstrip() if line.strip() else " .")
    return "\n".join(out)


paragraphs = [
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: Quorvel\n"
    "Comment: The program compiles in SQLite and bundles the npm packages named below\n"
    " into its pages.",
    "Files: *\nCopyright: 2026 The Quorvel developers\nLicense: proprietary\n All rights reserved.",
]

sqlite = root / "third_party/sqlite/sqlite3.h"
version = re.search(r'#define SQLITE_VERSION\s+"([^"]+)"', sqlite.read_text(encoding="utf-8", errors="replace"))
if not version:
    raise SystemExit(f"copyright: no SQLite version in {sqlite}")
paragraphs.append(
    f"Files: third_party/sqlite/*\n"
    f"Copyright: none, SQLite is in the public domain\n"
    f"License: public-domain\n"
    f" The author disclaims copyright to this source code. In place of a legal notice,\n"
    f" here is a blessing:\n .\n May you do good and not evil.\n"
    f" May you find forgiveness for yourself and forgive others.\n"
    f" May you share freely, never taking more than you give.\n"
    f"Comment: SQLite {version.group(1)}, compiled into the program.")

for name in BUNDLED:
    folder = root / "web/node_modules" / name
    meta = json.loads((folder / "package.json").read_text(encoding="utf-8"))
    text = licence_text(folder)
    licence = meta["license"]
    author = meta.get("author")
    if isinstance(author, dict):
        author = author.get("name")
    paragraphs.append(
        f"Files: web/node_modules/{name}/*\n"
        f"Copyright: {field(copyright_lines(text, author or name + ' contributors'))}\n"
        f"License: {licence}\n"
        f"{body(text)}\n"
        f"Comment: npm package {name} {meta['version']}, bundled into the pages.")

print("\n\n".join(paragraphs))
