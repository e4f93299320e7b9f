#include "catalogue/app_descriptor.hpp"

#include "catalogue/esp_image.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "text/hex.hpp"
#include "text/utf8.hpp"

#include <cstdint>

namespace oriel::catalogue {

namespace {

constexpr std::size_t descriptor_start = 24 + 8;
constexpr std::size_t version_at = 16;
constexpr std::size_t project_at = 48;
constexpr std::size_t text_size = 32;
constexpr std::size_t elf_sha256_at = 144;
constexpr std::size_t elf_sha256_size = 32;

std::uint32_t u32_at(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{static_cast<std::uint8_t>(bytes[at + i])} << (8 * i);
    return value;
}

// A C string field: up to its first NUL.
std::string_view c_text(std::string_view field) { return field.substr(0, field.find('\0')); }

}  // namespace

std::optional<AppDescriptor> read_app_descriptor(std::string_view head) {
    if (head.size() < app_descriptor_end || !parse_esp_image_header(head)) return std::nullopt;
    const auto descriptor = head.substr(descriptor_start, app_descriptor_end - descriptor_start);
    if (u32_at(descriptor, 0) != app_descriptor_magic) return std::nullopt;
    const auto project = c_text(descriptor.substr(project_at, text_size));
    const auto version = c_text(descriptor.substr(version_at, text_size));
    if (!text::is_valid_utf8(project) || !text::is_valid_utf8(version)) return std::nullopt;
    return AppDescriptor{std::string(project), std::string(version),
                         text::hex_bytes(descriptor.substr(elf_sha256_at, elf_sha256_size))};
}

Result<std::optional<AppDescriptor>> package_app_descriptor(const std::filesystem::path& package_dir,
                                                            const std::vector<FlashFile>& images) {
    for (const auto& image : images) {
        const auto path = package_dir / platform::path_from_text(image.path);
        auto head = platform::read_file_head(path, app_descriptor_end);
        if (!head) return fail(std::move(head.error().suffix(": " + platform::path_text(path))));
        if (auto descriptor = read_app_descriptor(*head)) return descriptor;
    }
    return std::optional<AppDescriptor>{};
}

}  // namespace oriel::catalogue
