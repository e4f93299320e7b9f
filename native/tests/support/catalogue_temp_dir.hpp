#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

// Own namespace: the flashing tests keep a TempDir of their own in oriel::testing.
namespace oriel::catalogue_testing {

// A fresh folder under the system's temporary directory, removed with
// everything in it when the test ends.
class TempDir {
public:
    TempDir() {
        std::random_device seed;
        path_ = std::filesystem::temp_directory_path() / ("oriel-test-" + std::to_string(seed()) + std::to_string(seed()));
        std::filesystem::create_directories(path_);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Writes `content` byte for byte, creating the parent folders.
inline void write_file(const std::filesystem::path& file, std::string_view content) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    ASSERT_TRUE(out.good()) << "could not write " << file;
}

// A manifest that loads, with the given texts where they matter to a test.
inline std::string valid_manifest(std::string_view name = "Test firmware", std::string_view chip = "esp32",
                                  std::string_view flash_size = "4MB") {
    return std::string(R"({"name":")") + std::string(name) + R"(","version":"1.0.0","env":"vesk","chip":")" +
           std::string(chip) + R"(","flash_size":")" + std::string(flash_size) +
           R"(","baud":460800,"flash_mode":"dio","flash_freq":"80m","erase_flash":false,)" +
           R"("files":[{"offset":"0x1000","path":"bootloader.bin"}]})";
}

}  // namespace oriel::catalogue_testing
