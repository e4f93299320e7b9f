#include "platform/files.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

namespace oriel::platform {

namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Opens through the path's own characters: on Windows the wide name, since a
// narrow one would be read in the ANSI code page and miss most non-ASCII names.
File open_file(const std::filesystem::path& path, bool writing) {
#ifdef _WIN32
    return File(::_wfopen(path.c_str(), writing ? L"wb" : L"rb"), &std::fclose);
#else
    return File(std::fopen(path.c_str(), writing ? "wb" : "rb"), &std::fclose);
#endif
}

std::unexpected<std::string> system_failure() { return std::unexpected(std::generic_category().message(errno)); }

}  // namespace

std::expected<void, std::string> read_file_pieces(const std::filesystem::path& path,
                                                  const std::function<bool(std::string_view)>& take) {
    errno = 0;
    const File file = open_file(path, false);
    if (!file) return system_failure();
    std::array<char, std::size_t{64} * 1024> buffer;
    for (;;) {
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
        // A directory opens fine on POSIX and only fails here, with EISDIR.
        if (std::ferror(file.get())) return system_failure();
        if (n == 0 || !take(std::string_view(buffer.data(), n)) || n < buffer.size()) return {};
    }
}

std::expected<std::string, std::string> read_file_head(const std::filesystem::path& path, std::size_t most) {
    std::string content;
    auto read = read_file_pieces(path, [&](std::string_view piece) {
        content.append(piece.substr(0, most - content.size()));
        return content.size() < most;
    });
    if (!read) return std::unexpected(std::move(read.error()));
    return content;
}

std::expected<void, std::string> write_file(const std::filesystem::path& path, std::string_view content) {
    errno = 0;
    File file = open_file(path, true);
    if (!file) return system_failure();
    const bool written = std::fwrite(content.data(), 1, content.size(), file.get()) == content.size();
    if (std::fclose(file.release()) != 0 || !written) return system_failure();
    return {};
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
