#pragma once

// The manifest every benchmark package carries: an ESP-IDF build's four images.
inline constexpr const char* bench_manifest =
    R"({"name":"Bench firmware","version":"1.0.0","env":"vesk","chip":"esp32",)"
    R"("flash_size":"4MB","baud":460800,"flash_mode":"dio","flash_freq":"80m",)"
    R"("erase_flash":false,"files":[{"offset":"0x1000","path":"bootloader.bin"},)"
    R"({"offset":"0x8000","path":"partitions.bin"},{"offset":"0x10000","path":"app.bin"},)"
    R"({"offset":"0x290000","path":"littlefs.bin","fs":"littlefs"}]})";
