#!/usr/bin/env bash
# Regenerates the sample packages beside this script. The images are not
# firmware: each is a short label padded with 0xFF (erased flash), enough to
# drive a whole job against a board or the stand-in tool. The LittleFS images
# are blank partitions, which LittleFS formats on first mount.
set -euo pipefail
cd "$(dirname "$0")"

# image FILE SIZE LABEL
image() {
  { printf 'ORIEL-FLINT SAMPLE IMAGE: %s (not real firmware)\n' "$3"
    head -c "$2" /dev/zero | tr '\0' '\377'
  } | head -c "$2" > "$1"
}

# package ROLE VERSION CHIP FLASH_SIZE BAUD BOOT_OFFSET [LITTLEFS_OFFSET]
package() {
  local role=$1 version=$2 chip=$3 size=$4 baud=$5 boot=$6 fs=${7:-}
  local dir="$role/$version"
  rm -rf "$dir" && mkdir -p "$dir"
  image "$dir/bootloader.bin" 2048 "$role $version bootloader"
  image "$dir/partitions.bin" 3072 "$role $version partition table"
  image "$dir/app.bin" 4096 "$role $version application"
  local files="    {\"offset\": \"$boot\", \"path\": \"bootloader.bin\"},
    {\"offset\": \"0x8000\", \"path\": \"partitions.bin\"},
    {\"offset\": \"0x10000\", \"path\": \"app.bin\"}"
  if [ -n "$fs" ]; then
    image "$dir/littlefs.bin" 4096 "$role $version blank LittleFS partition"
    files="$files,
    {\"offset\": \"$fs\", \"path\": \"littlefs.bin\", \"fs\": \"littlefs\"}"
  fi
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
  ]
}
JSON
}

package vesk 1.0.0-sample esp32 4MB 460800 0x1000 0x290000
package vesk 1.1.0-sample esp32 4MB 921600 0x1000
package corvenna 1.0.0-sample esp32s3 8MB 921600 0x0 0x670000
package lumbrick 1.0.0-sample esp32c3 4MB 460800 0x0
