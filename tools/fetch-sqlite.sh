#!/usr/bin/env bash
# Fetches the pinned SQLite amalgamation (shipped inside a registry tarball), checks its
# hash and keeps only sqlite3.c and sqlite3.h under third_party/sqlite (not committed).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
DEST="$ROOT/third_party/sqlite"
PKG="better-sqlite3@12.11.1"
INTEGRITY="sha512-dq9AtApgg5PGFtBzPFSBl3HZQjHok5gaQCM6zh2Yk0aSmDCs1CbnVI8/HgASQkNKsWFpseIO9beg5xxpYhbIfA=="

if [ -f "$DEST/sqlite3.c" ] && [ -f "$DEST/sqlite3.h" ] && [ "$(cat "$DEST/.integrity" 2>/dev/null)" = "$INTEGRITY" ]; then
  exit 0
fi
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
( cd "$tmp" && npm pack "$PKG" --silent --ignore-scripts >/dev/null )
tarball="$(ls "$tmp"/*.tgz)"
got="sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)"
if [ "$got" != "$INTEGRITY" ]; then
  echo "[fetch-sqlite] integrity mismatch for $PKG: $got" >&2
  exit 1
fi
tar -xzf "$tarball" -C "$tmp" package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h
mkdir -p "$DEST"
cp "$tmp/package/deps/sqlite3/sqlite3.c" "$tmp/package/deps/sqlite3/sqlite3.h" "$DEST/"
echo "$INTEGRITY" > "$DEST/.integrity"
echo "[fetch-sqlite] SQLite $(grep -m1 '#define SQLITE_VERSION ' "$DEST/sqlite3.h" | awk '{print $3}') ready"
