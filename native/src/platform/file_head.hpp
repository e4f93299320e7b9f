#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace oriel::platform {

// A file's kind, size and first bytes, found with as few look-ups of its path
// as the system allows: checking a thousand packages is mostly path look-ups.
struct FileHead {
    enum class Kind { missing, not_regular, regular } kind = Kind::missing;
    std::uint64_t size = 0;
    std::string head;  // up to the asked-for number of bytes; only for a regular file
};

FileHead inspect_file(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace oriel::platform
