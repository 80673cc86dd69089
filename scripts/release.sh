#!/usr/bin/env bash
# Makes a release from a build folder: the bundle archive, its minisign signature and the
# release description the updater reads (updater.json), all in OUT.
#   bash scripts/release.sh --build DIR --key SECRET.key --url BASE_URL --out OUT [--notes TEXT]
# BASE_URL is where OUT will be served (the archive's address is BASE_URL/<archive>). The secret
# key must live outside the repository; minisign asks for its password unless it has none.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="" KEY="" URL="" OUT="" NOTES=""
while [ "$#" -gt 0 ]; do
  case "$1" in
    --build) BUILD="$2"; shift 2 ;;
    --key) KEY="$2"; shift 2 ;;
    --url) URL="${2%/}"; shift 2 ;;
    --out) OUT="$2"; shift 2 ;;
    --notes) NOTES="$2"; shift 2 ;;
    *) echo "release: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$BUILD" ] && [ -n "$KEY" ] && [ -n "$URL" ] && [ -n "$OUT" ] ||
  { sed -n 4,5p "$0" >&2; exit 2; }
[ -f "$KEY" ] || { echo "release: no key file $KEY" >&2; exit 2; }
key_real="$(realpath "$KEY")"
case "$key_real/" in "$ROOT"/*) echo "release: the signing key must not be inside the repository" >&2; exit 2 ;; esac
case "$URL" in https://*) ;; *) echo "release: --url must be an https address" >&2; exit 2 ;; esac

version="$(sed -n 's/^QUORVEL_VERSION:STRING=//p' "$BUILD/CMakeCache.txt")"
[ -n "$version" ] || { echo "release: $BUILD is not a configured build folder" >&2; exit 2; }
cmake --build "$BUILD" --target quorvel

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
cmake --install "$BUILD" --prefix "$stage" >/dev/null
mkdir -p "$OUT"
archive="quorvel-$version-linux-x86_64.tar.gz"
# One top-level folder, the bundle; no owners or times of this machine.
tar -C "$stage/opt" --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 -czf "$OUT/$archive" quorvel
rm -f "$OUT/$archive.minisig"
minisign -S -s "$KEY" -m "$OUT/$archive" -x "$OUT/$archive.minisig" -t "quorvel $version linux-x86_64"

python3 - "$OUT/updater.json" "$version" "$NOTES" "$URL/$archive" "$OUT/$archive.minisig" <<'PY'
import base64, datetime, json, sys
out, version, notes, url, sig = sys.argv[1:]
release = {
    "version": version,
    "notes": notes or None,
    "pub_date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
    "platforms": {"linux-x86_64": {"url": url, "signature": base64.b64encode(open(sig, "rb").read()).decode()}},
}
json.dump(release, open(out, "w"), indent=2)
PY
echo "[release] $version: $OUT/$archive, $archive.minisig, updater.json"
