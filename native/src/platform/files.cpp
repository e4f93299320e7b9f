#include "platform/files.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

namespace oriel::platform {

namespace {

// Opens through the path's own characters: on Windows the wide name, since a
// narrow one would be read in the ANSI code page and miss most non-ASCII names.
std::FILE* open_for_reading(const std::filesystem::path& path) {
#ifdef _WIN32
    return ::_wfopen(path.c_str(), L"rb");
#else
    return std::fopen(path.c_str(), "rb");
#endif
}

}  // namespace

std::expected<std::string, std::string> read_file_head(const std::filesystem::path& path, std::size_t most) {
    errno = 0;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(open_for_reading(path), &std::fclose);
    if (!file) return std::unexpected(std::generic_category().message(errno));
    std::string content;
    std::array<char, std::size_t{16} * 1024> buffer;
    while (content.size() < most) {
        const std::size_t want = std::min(buffer.size(), most - content.size());
        const std::size_t n = std::fread(buffer.data(), 1, want, file.get());
        content.append(buffer.data(), n);
        if (n < want) break;
    }
    // A directory opens fine on POSIX and only fails here, with EISDIR.
    if (std::ferror(file.get())) return std::unexpected(std::generic_category().message(errno));
    return content;
}

std::expected<bool, std::string> path_exists(const std::filesystem::path& path) {
    std::error_code error;
    const bool exists = std::filesystem::exists(path, error);
    if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) {
        return std::unexpected(error.message());
    }
    return exists;
}

}  // namespace oriel::platform
