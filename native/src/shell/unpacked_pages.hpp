#pragma once

#include "shell/stored_pages.hpp"

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace oriel::shell {

// A page file as the build stores it: gzip-compressed, with its size once
// inflated.
struct PackedFile {
    std::string_view path;
    std::span<const unsigned char> gzip;
    std::size_t size;
};

// The stored pages inflated once, on first use, and kept for the program's
// life, so requests are served from memory without inflating each time.
class UnpackedPages {
public:
    explicit UnpackedPages(std::span<const PackedFile> packed);

    [[nodiscard]] PageTable table() const { return files_; }

private:
    std::vector<std::vector<unsigned char>> bytes_;
    std::vector<StoredFile> files_;
};

}  // namespace oriel::shell
