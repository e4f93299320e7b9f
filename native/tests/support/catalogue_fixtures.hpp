#pragma once

#include "support/temp_dir.hpp"

#include <string>
#include <string_view>

namespace oriel::catalogue_testing {

using testing::TempDir;
using testing::utf8_path;
using testing::write_file;

// A manifest that loads, with the given texts where they matter to a test.
inline std::string valid_manifest(std::string_view name = "Test firmware", std::string_view chip = "esp32",
                                  std::string_view flash_size = "4MB") {
    return std::string(R"({"name":")") + std::string(name) + R"(","version":"1.0.0","env":"vesk","chip":")" +
           std::string(chip) + R"(","flash_size":")" + std::string(flash_size) +
           R"(","baud":460800,"flash_mode":"dio","flash_freq":"80m","erase_flash":false,)" +
           R"("files":[{"offset":"0x1000","path":"bootloader.bin"}]})";
}

}  // namespace oriel::catalogue_testing
