#include "platform/files.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#ifndef _WIN32
#include "platform/posix/owned_fd.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace oriel::platform {

namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// What errno says, as an error of the kind it is.
std::unexpected<Error> system_failure() {
    const int error = errno;
    const bool missing = error == ENOENT || error == ENOTDIR;
    return fail(missing ? ErrorKind::not_found : ErrorKind::system, std::generic_category().message(error));
}

std::unexpected<Error> not_regular() { return fail(ErrorKind::refused_input, not_regular_text); }

// Opens through the path's own characters: on Windows the wide name, since a
// narrow one would be read in the ANSI code page and miss most non-ASCII names.
File open_for_writing(const std::filesystem::path& path) {
#ifdef _WIN32
    return File(::_wfopen(path.c_str(), L"wb"), &std::fclose);
#else
    return File(std::fopen(path.c_str(), "wb"), &std::fclose);
#endif
}

// Opens a regular file only: what is there is looked at before it is opened,
// and on POSIX the open cannot wait (a FIFO swapped in meanwhile) and must
// reach the very file that was looked at.
Result<File> open_for_reading(const std::filesystem::path& path) {
    errno = 0;
#ifdef _WIN32
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    // A folder is left to the open, which refuses it with the system's own words.
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
        !std::filesystem::is_directory(status)) {
        return not_regular();
    }
    File file(::_wfopen(path.c_str(), L"rb"), &std::fclose);
    if (!file) return system_failure();
    return file;
#else
    struct stat seen{};
    if (::stat(path.c_str(), &seen) != 0) return system_failure();
    if (S_ISDIR(seen.st_mode)) return fail(ErrorKind::refused_input, std::generic_category().message(EISDIR));
    if (!S_ISREG(seen.st_mode)) return not_regular();
    posix::OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return system_failure();
    struct stat opened{};
    if (::fstat(fd.get(), &opened) != 0 || opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino) {
        return not_regular();
    }
    File file(::fdopen(fd.get(), "rb"), &std::fclose);
    if (!file) return system_failure();
    // The stream closes the descriptor from here on.
    fd.release();
    return file;
#endif
}

}  // namespace

Result<void> read_file_pieces(const std::filesystem::path& path, const std::function<bool(std::string_view)>& take) {
    const auto file = open_for_reading(path);
    if (!file) return fail(file.error());
    std::array<char, std::size_t{64} * 1024> buffer;
    for (;;) {
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file->get());
        if (std::ferror(file->get())) return system_failure();
        if (n == 0 || !take(std::string_view(buffer.data(), n)) || n < buffer.size()) return {};
    }
}

Result<std::string> read_file_head(const std::filesystem::path& path, std::size_t most) {
    std::string content;
    auto read = read_file_pieces(path, [&](std::string_view piece) {
        content.append(piece.substr(0, most - content.size()));
        return content.size() < most;
    });
    if (!read) return fail(std::move(read.error()));
    return content;
}

Result<void> write_file(const std::filesystem::path& path, std::string_view content) {
    errno = 0;
    File file = open_for_writing(path);
    if (!file) return system_failure();
    const bool written = std::fwrite(content.data(), 1, content.size(), file.get()) == content.size();
    if (std::fclose(file.release()) != 0 || !written) return system_failure();
    return {};
}

Result<EntryKind> entry_kind(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) {
        return fail(ErrorKind::system, error.message());
    }
    if (!std::filesystem::exists(status)) return EntryKind::missing;
    return std::filesystem::is_regular_file(status) ? EntryKind::regular : EntryKind::other;
}

Result<bool> path_exists(const std::filesystem::path& path) {
    std::error_code error;
    const bool exists = std::filesystem::exists(path, error);
    if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) {
        return fail(ErrorKind::system, error.message());
    }
    return exists;
}

}  // namespace oriel::platform
