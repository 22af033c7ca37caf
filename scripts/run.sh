#!/usr/bin/env bash
# The main job: installs what is missing, builds the plug-in and pellux-render, then
# renders what a VJ looks at first into out/: a contact sheet of all ten styles and a
# short clip, both from a sample picture, and the effect over a video with its sound,
# all through the built plug-in file.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target PelluxQuivrant pellux-render

render=build/default/tools/render/pellux-render
mkdir -p out
"$render" -y --contact-sheet --input data/coffee.png --set Lines=60 --output out/contact-sheet.png
"$render" -y --input data/rocket.jpg --size 960x540 --fps 30 --frames 90 \
  --set "Style=Neon Lines" --set "Color Mode=Rainbow" --set Lines=80 --output out/clip.mp4
# A 3-second video made from ffmpeg's own sources (a Mandelbrot zoom and a beeping tone),
# rendered with its audio kept.
ffmpeg -hide_banner -loglevel error -nostdin -y \
  -f lavfi -i "mandelbrot=size=640x360:rate=30" -f lavfi -i "sine=frequency=220:beep_factor=4" \
  -t 3 -c:v libx264 -pix_fmt yuv420p -c:a aac out/source-clip.mp4
"$render" -y out/source-clip.mp4 --set "Style=Neon Lines" --set "Color Mode=Rainbow" \
  --set Lines=90 --output out/video.mp4
echo "out/: $(ls out | tr '\n' ' ')"
