#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time (manual, not CI).
#   scripts/fuzz.sh [seconds per target, default 60]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
SECONDS_PER_TARGET="${1:-60}"
BUILD="${FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
OUT="$BUILD/fuzz-runs"

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DQUORVEL_WEB=OFF -DQUORVEL_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$BUILD" --target fuzz_rgba_from_encoded fuzz_base64_decode fuzz_detect_category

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

status=0
for t in rgba_from_encoded base64_decode detect_category; do
  dir="$OUT/$t"
  echo "== fuzz_$t for ${SECONDS_PER_TARGET}s"
  if ( cd "$dir" && "$BUILD/tests/fuzz/fuzz_$t" -max_total_time="$SECONDS_PER_TARGET" -rss_limit_mb=2560 \
         -timeout=10 -max_len=1048576 -print_final_stats=1 corpus >"$dir/log.txt" 2>&1 ); then
    grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$dir/log.txt" || tail -3 "$dir/log.txt"
  else
    status=1
    echo "fuzz_$t FAILED; see $dir/log.txt"
    tail -20 "$dir/log.txt"
  fi
done
exit $status
