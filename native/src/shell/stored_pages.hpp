#pragma once

#include <span>
#include <string_view>

namespace oriel::shell {

// One built page file: its path from the UI root with a leading "/"
// ("/index.html") and its bytes, as built.
struct StoredFile {
    std::string_view path;
    std::span<const unsigned char> data;
};

using PageTable = std::span<const StoredFile>;

// The pages built into this executable; generated at build time.
PageTable stored_pages();

}  // namespace oriel::shell
