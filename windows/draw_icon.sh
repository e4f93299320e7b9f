#!/usr/bin/env bash
# Draws the application icon (a lightning bolt on a rounded red tile) and
# packs it at 16, 32, 128 and 256 pixels into oriel-flint.ico.
# Needs ImageMagick; run again only when the design changes.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert -size 256x256 xc:none \
  -fill '#b3202f' -draw 'roundrectangle 8,8 247,247 48,48' \
  -fill '#ffd1d6' -draw 'polygon 146,28 70,146 122,146 104,228 186,102 134,102 164,28' \
  "$work/icon-256.png"
for size in 16 32 128; do
  convert "$work/icon-256.png" -resize "${size}x${size}" "$work/icon-$size.png"
done
convert "$work/icon-16.png" "$work/icon-32.png" "$work/icon-128.png" "$work/icon-256.png" -depth 8 oriel-flint.ico
