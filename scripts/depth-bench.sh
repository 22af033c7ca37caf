#!/usr/bin/env bash
# What the 16-bit path costs: the same 10-bit ProRes clip rendered with --depth 8 and
# --depth 16, alternated, each into FFV1 and into ProRes; prints the frames per second of
# each run (from pellux-render's summary) and the mean of each. A measurement, not a test.
#   scripts/depth-bench.sh [RENDER] [ROUNDS] [SIZE] [FRAMES]
set -euo pipefail
cd "$(dirname "$0")/.."
render=${1:-build/default/tools/render/pellux-render}
rounds=${2:-3}
size=${3:-1280x720}
frames=${4:-60}
work=$(mktemp -d /tmp/pellux-depth-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi \
  -i "testsrc2=size=$size:rate=30,format=yuv422p10le" -frames:v "$frames" \
  -c:v prores_ks -profile:v hq "$work/clip.mov"
echo "input: $size, $frames frames of 10-bit ProRes HQ; $rounds rounds, alternated"

declare -A sum
for round in $(seq "$rounds"); do
  for output in out.mkv out.mov; do
    for depth in 8 16; do
      summary=$("$render" "$work/clip.mov" -o "$work/$output" -y --depth "$depth" 2>&1 |
        grep -m1 'frames per second')
      fps=$(sed -E 's/.* ([0-9.]+) frames per second.*/\1/' <<<"$summary")
      echo "round $round  ${output#out.}  --depth $depth  $fps frames per second"
      key="${output#out.} $depth"
      sum[$key]=$(awk -v a="${sum[$key]:-0}" -v b="$fps" 'BEGIN { print a + b }')
    done
  done
done
for key in "mkv 8" "mkv 16" "mov 8" "mov 16"; do
  printf 'mean  %-4s --depth %-2s  %.1f frames per second\n' "${key% *}" "${key#* }" \
    "$(awk -v a="${sum[$key]}" -v n="$rounds" 'BEGIN { print a / n }')"
done
