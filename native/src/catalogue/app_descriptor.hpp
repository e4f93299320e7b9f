#pragma once

#include "catalogue/manifest.hpp"
#include "error/error.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oriel::catalogue {

// ESP-IDF's esp_app_desc_t, which the linker puts at the start of an app
// image's first segment: what a booted app prints of itself.
struct AppDescriptor {
    std::string project;
    std::string version;
    std::string elf_sha256;  // 64 lower-case hexadecimal digits

    bool operator==(const AppDescriptor&) const = default;
};

inline constexpr std::uint32_t app_descriptor_magic = 0xABCD5432;
// The image header, the first segment's header and the descriptor's 256 bytes.
inline constexpr std::size_t app_descriptor_end = 24 + 8 + 256;

// The descriptor of the image that `head` begins (at least
// app_descriptor_end bytes of it); none when the image has none, as a
// bootloader or a non-IDF firmware, or when its texts are not UTF-8.
std::optional<AppDescriptor> read_app_descriptor(std::string_view head);

// The descriptor of the package's app: the first of `images` that carries
// one. None when no image does; a failure when an image cannot be read.
Result<std::optional<AppDescriptor>> package_app_descriptor(const std::filesystem::path& package_dir,
                                                            const std::vector<FlashFile>& images);

}  // namespace oriel::catalogue
