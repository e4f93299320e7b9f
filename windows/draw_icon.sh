#!/usr/bin/env bash
# Renders the application icon (../icon/oriel-flint.svg, the source the Linux
# build draws its icons from too) at 16, 32, 128 and 256 pixels and packs the
# images into oriel-flint.ico. Needs rsvg-convert and ImageMagick; run again
# only when the design changes.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for size in 16 32 128 256; do
  rsvg-convert -w "$size" -h "$size" -o "$work/icon-$size.png" ../icon/oriel-flint.svg
done
# 16 and 32 px as bitmaps, which every API reads; 128 and 256 px as PNG,
# which Windows reads since Vista and which keeps the executable smaller.
convert "$work/icon-16.png" "$work/icon-32.png" -depth 8 "$work/small.ico"
python3 - "$work/small.ico" "$work/icon-128.png" "$work/icon-256.png" oriel-flint.ico <<'PACK'
import struct, sys
small, png128, png256, out = sys.argv[1:]
data = open(small, "rb").read()
count = struct.unpack_from("<H", data, 4)[0]
entries = []
for i in range(count):
    width, height, colours, _, planes, bits, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
    entries.append((width, height, planes, bits, data[offset:offset + size]))
for size, path in ((128, png128), (256, png256)):
    entries.append((size % 256, size % 256, 1, 32, open(path, "rb").read()))
header = struct.pack("<HHH", 0, 1, len(entries))
offset = 6 + 16 * len(entries)
directory, images = b"", b""
for width, height, planes, bits, image in entries:
    directory += struct.pack("<BBBBHHII", width, height, 0, 0, planes, bits, len(image), offset + len(images))
    images += image
open(out, "wb").write(header + directory + images)
PACK
