#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time (scripts/test.sh
# runs each for 5 s, so the fuzz build cannot rot).
#   scripts/fuzz.sh [seconds per target, default 60]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
SECONDS_PER_TARGET="${1:-60}"
BUILD="${FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
OUT="$BUILD/fuzz-runs"

TARGETS=(rgba_from_encoded base64_decode detect_category shortcut update_manifest bridge_message command_args)
# Memory each target may use: the image decoders may hold up to their pixel cap.
declare -A RSS_MB=([rgba_from_encoded]=2560)

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DQUORVEL_WEB=OFF -DQUORVEL_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$BUILD" -j "${FUZZ_JOBS:-4}" --target fuzz_targets

mkdir -p "$OUT"
seed() {  # seed <target> <file...>
  local dir="$OUT/$1/corpus"
  mkdir -p "$dir"
  shift
  for f in "$@"; do [ -f "$f" ] && cp "$f" "$dir/"; done
}

# Image seeds: tiny files of each format when ImageMagick is there.
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
if command -v convert >/dev/null; then
  convert -size 3x2 xc:'rgba(10,20,30,0.5)' "$tmp/a.png"
  convert -size 4x4 gradient:red-blue -type Palette "$tmp/p.png"
  convert -size 5x3 xc:green "$tmp/a.jpg"
  convert -size 2x2 xc:'rgba(1,2,3,0.2)' "$tmp/a.tif"
  convert -size 3x3 xc:gray -interlace PNG "$tmp/i.png"
fi
seed rgba_from_encoded "$tmp"/*
printf 'QQ==' >"$tmp/b1"; printf 'data:image/png;base64,aGVsbG8h' >"$tmp/b2"; printf 'Zm9v\nYmFy' >"$tmp/b3"
seed base64_decode "$tmp"/b1 "$tmp"/b2 "$tmp"/b3
printf '#a1b2c3' >"$tmp/c1"; printf 'https://x y' >"$tmp/c2"; printf 'let x => 1' >"$tmp/c3"; printf '\xd9\xa3\xc2\xbd' >"$tmp/c4"
seed detect_category "$tmp"/c1 "$tmp"/c2 "$tmp"/c3 "$tmp"/c4

# Shortcut texts, release descriptions (the first byte picks what the rest is), page messages
# and command arguments (the first byte picks the window or the command).
printf 'Control+Shift+KeyB' >"$tmp/s1"; printf ' cmd + shift + v ' >"$tmp/s2"; printf 'Alt+F12' >"$tmp/s3"
seed shortcut "$tmp"/s1 "$tmp"/s2 "$tmp"/s3
sig="$(python3 -c 'import base64; print("untrusted comment: x"); print(base64.b64encode(b"ED" + bytes(range(8)) + bytes(64)).decode()); print("trusted comment: quorvel 2.3.0 linux-x86_64"); print(base64.b64encode(bytes(64)).decode())')"
printf '\0{"version":"2.3.0","notes":"n","pub_date":"2026-01-05T10:00:00Z","platforms":{"linux-x86_64":{"url":"https://h/a.tgz","signature":"%s"}}}' \
  "$(printf '%s\n' "$sig" | base64 -w0)" >"$tmp/m1"
printf '\1%s\n' "$sig" >"$tmp/m2"; printf '\2quorvel 2.3.0-rc.1 linux-x86_64' >"$tmp/m3"
seed update_manifest "$tmp"/m1 "$tmp"/m2 "$tmp"/m3
printf '\0{"kind":"invoke","id":1,"cmd":"get_clips","args":{}}' >"$tmp/p1"
printf '\1{"kind":"invoke","id":2,"cmd":"plugin:window|set_size","args":{"width":300,"height":200}}' >"$tmp/p2"
printf '\2{"kind":"emit","event":"settings-changed","payload":{"kind":"theme"}}' >"$tmp/p3"
printf '\0{"kind":"invoke","id":3,"cmd":"set_clip_timer","args":{"id":1,"durationSecs":60}}' >"$tmp/p4"
seed bridge_message "$tmp"/p1 "$tmp"/p2 "$tmp"/p3 "$tmp"/p4
printf '\4{"id":1}' >"$tmp/a1"; printf '\6{"id":2,"category":"code"}' >"$tmp/a2"; printf '\x0c{"content":"data:image/png;base64,aGk=","filename":"a.png"}' >"$tmp/a3"
printf '\x19{"shortcutStr":null}' >"$tmp/a4"; printf '\x14{"height":300}' >"$tmp/a5"
seed command_args "$tmp"/a1 "$tmp"/a2 "$tmp"/a3 "$tmp"/a4 "$tmp"/a5

status=0
for t in "${TARGETS[@]}"; do
  dir="$OUT/$t"
  mkdir -p "$dir/corpus"
  echo "== fuzz_$t for ${SECONDS_PER_TARGET}s"
  if ( cd "$dir" && "$BUILD/tests/fuzz/fuzz_$t" -max_total_time="$SECONDS_PER_TARGET" -rss_limit_mb="${RSS_MB[$t]:-2048}" \
         -timeout=10 -max_len=1048576 -print_final_stats=1 corpus >"$dir/log.txt" 2>&1 ); then
    grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$dir/log.txt" || tail -3 "$dir/log.txt"
  else
    status=1
    echo "fuzz_$t FAILED; see $dir/log.txt"
    tail -20 "$dir/log.txt"
  fi
done
exit $status
