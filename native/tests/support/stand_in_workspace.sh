# Sourced by the console program's shell tests and benchmarks.
# stand_in_workspace <dir> <espflash_stand_in>: in <dir>, bin/ with the
# stand-in tool as `espflash`, and package/ holding a package of one image.
stand_in_workspace() {
  mkdir -p "$1/bin" "$1/package"
  ln -s "$2" "$1/bin/espflash"
  printf app > "$1/package/app.bin"
  cat > "$1/package/manifest.json" <<'JSON'
{"name":"n","version":"v","env":"e","chip":"esp32","flash_size":"4MB","baud":115200,"flash_mode":"dio",
 "flash_freq":"80m","erase_flash":false,"files":[{"offset":"0x10000","path":"app.bin"}]}
JSON
}
