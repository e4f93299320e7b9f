#!/usr/bin/env bash
# Regenerates the sample packages beside this script. The images are samples,
# not firmware: app and bootloader images with valid headers for their chip
# whose only segment is a label (the app's opened by its descriptor, as
# ESP-IDF links it), a partition table that fits the images, and
# LittleFS images holding nothing but a superblock (LittleFS formats them on
# first mount). They pass `oriel-flint-cli check` and drive a whole job
# against a board or the stand-in tool.
#
# The images come from the test suite's image builder, oriel_sample_image,
# built with the tests (`make build`); SAMPLE_IMAGE names another copy.
set -euo pipefail
cd "$(dirname "$0")"
root=../../..
tool=${SAMPLE_IMAGE:-$(ls -t "$root"/build/*/tests/sample_image/oriel_sample_image 2>/dev/null | head -n 1 || true)}
if [ -z "$tool" ] || [ ! -x "$tool" ]; then
  echo "make-samples.sh: oriel_sample_image not found; build the tests first (make build) or set SAMPLE_IMAGE" >&2
  exit 1
fi

# package ROLE VERSION CHIP CHIP_ID FLASH_SIZE SIZE_CODE BAUD BOOT_OFFSET APP_SIZE [FS_OFFSET FS_SIZE]
# PER_BOARD, when set, is the manifest's per_board object (into the nvs partition).
package() {
  local role=$1 version=$2 chip=$3 id=$4 size=$5 code=$6 baud=$7 boot=$8 app_size=$9 fs=${10:-} fs_size=${11:-}
  local dir="$role/$version"
  rm -rf "$dir" && mkdir -p "$dir"
  "$tool" app "$id" "$code" "ORIEL-FLINT SAMPLE: $role $version bootloader (not real firmware)" > "$dir/bootloader.bin"
  "$tool" app "$id" "$code" "ORIEL-FLINT SAMPLE: $role $version application (not real firmware)" "$role" "$version" > "$dir/app.bin"
  local rows=(nvs:1:2:9000:6000 phy_init:1:1:f000:1000 "factory:0:0:10000:$app_size")
  local files="    {\"offset\": \"$boot\", \"path\": \"bootloader.bin\"},
    {\"offset\": \"0x8000\", \"path\": \"partitions.bin\"},
    {\"offset\": \"0x10000\", \"path\": \"app.bin\"}"
  if [ -n "$fs" ]; then
    rows+=("littlefs:1:82:${fs#0x}:$fs_size")
    "$tool" littlefs 2 > "$dir/littlefs.bin"
    files="$files,
    {\"offset\": \"$fs\", \"path\": \"littlefs.bin\", \"fs\": \"littlefs\"}"
  fi
  "$tool" table "${rows[@]}" > "$dir/partitions.bin"
  cat > "$dir/manifest.json" <<JSON
{
  "name": "Sample $role firmware",
  "version": "$version",
  "env": "$role",
  "chip": "$chip",
  "flash_size": "$size",
  "baud": $baud,
  "flash_mode": "dio",
  "flash_freq": "80m",
  "erase_flash": false,
  "files": [
$files
  ]${PER_BOARD:+,
  \"per_board\": $PER_BOARD}
}
JSON
}

package vesk 1.0.0-sample esp32 0 4MB 2 460800 0x1000 280000 0x290000 170000
package vesk 1.1.0-sample esp32 0 4MB 2 921600 0x1000 3f0000
package corvenna 1.0.0-sample esp32s3 9 8MB 3 921600 0x0 660000 0x670000 190000
package lumbrick 1.0.0-sample esp32c3 5 4MB 2 460800 0x0 3f0000
# Each board gets a serial number of its own, its MAC and the model, in the nvs partition.
PER_BOARD='{
    "partition": "nvs",
    "namespace": "factory",
    "values": [
      {"key": "serial", "type": "string", "from": "counter", "format": "LB-{yyyy}{mm}-{n:06}"},
      {"key": "mac", "type": "string", "from": "mac"},
      {"key": "model", "type": "string", "from": "fixed", "value": "lumbrick-s"}
    ]
  }' package lumbrick 1.1.0-serial esp32c3 5 4MB 2 460800 0x0 3f0000
