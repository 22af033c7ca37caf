#!/usr/bin/env bash
# ProRes encoders and thread counts, measured on the effect's own output: renders a few
# frames of the effect at 1080p once (FFV1, lossless), then encodes them as pellux-render
# does (the same conversion to 10-bit 4:2:2, the same profile) with each encoder setting in
# turn, round after round, and prints each setting's frames per second (the median of its
# rounds) with the profile ffprobe reads back.
#
#   scripts/prores-speed.sh [BUILD_DIR] [FRAMES] [ROUNDS] [--set NAME=VALUE ...]
#
# Defaults: build/default, 24 frames, 3 rounds, the "LED Dots" style (dense dots).
set -euo pipefail

build=${1:-build/default}
frames=${2:-24}
rounds=${3:-3}
shift $(($# < 3 ? $# : 3))
settings=("$@")
[ ${#settings[@]} -eq 0 ] && settings=(--set "Style=LED Dots")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
clip=$work/effect.mkv
"$build/tools/render/pellux-render" --size 1920x1080 --frames "$frames" --codec ffv1 \
    "${settings[@]}" -o "$clip" 2>/dev/null

# The conversion pellux-render puts before a 4:2:2 ProRes encoder (HD: BT.709).
convert="scale=out_color_matrix=bt709:out_range=tv:flags=accurate_rnd+full_chroma_int,format=yuv422p10le"

# name|encoder options
settings_list=(
  "prores_ks hq, threads auto|-c:v prores_ks -profile:v hq"
  "prores_ks hq, 1 thread|-c:v prores_ks -profile:v hq -threads 1"
  "prores_ks hq, 2 threads|-c:v prores_ks -profile:v hq -threads 2"
  "prores_ks hq, 4 threads|-c:v prores_ks -profile:v hq -threads 4"
  "prores_aw hq, threads auto|-c:v prores_aw -profile:v 3"
  "prores_aw hq, 1 thread|-c:v prores_aw -profile:v 3 -threads 1"
  "prores_aw hq, 2 threads|-c:v prores_aw -profile:v 3 -threads 2"
)

declare -A fps
for ((round = 1; round <= rounds; ++round)); do
  for entry in "${settings_list[@]}"; do
    name=${entry%%|*}
    read -r -a options <<<"${entry#*|}"
    out=$work/out.mov
    start=$(date +%s.%N)
    ffmpeg -v error -nostdin -y -i "$clip" -vf "$convert" "${options[@]}" -f mov "$out"
    end=$(date +%s.%N)
    fps[$name]+="$(echo "$frames / ($end - $start)" | bc -l) "
    if [ "$round" -eq 1 ]; then
      profile=$(ffprobe -v error -select_streams v -show_entries stream=profile -of csv=p=0 "$out")
      fps[$name,profile]=$profile
    fi
  done
done

printf "%-28s %10s  %s\n" "1920x1080, $frames frames" "fps" "profile (rounds: fps)"
for entry in "${settings_list[@]}"; do
  name=${entry%%|*}
  median=$(tr ' ' '\n' <<<"${fps[$name]}" | grep -v '^$' | sort -g |
           awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}')
  printf "%-28s %10.2f  %s (%s)\n" "$name" "$median" "${fps[$name,profile]}" \
         "$(for v in ${fps[$name]}; do printf "%.2f " "$v"; done)"
done
