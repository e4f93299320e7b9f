#include "platform/synced_replace.hpp"

#include "platform/posix/error_text.hpp"
#include "platform/posix/owned_fd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace oriel::platform {

namespace {

std::unexpected<Error> failure(int error) { return fail(posix::error_of(error == 0 ? EIO : error)); }

bool write_all(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

Result<void> replace_file_synced(const std::filesystem::path& path, std::string_view content) {
    // One writer at a time is the caller's to ensure; a stale aside file of a
    // crashed writer is simply written over.
    const auto aside = path.string() + ".new";
    posix::OwnedFd fd(::open(aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd) return failure(errno);
    if (!write_all(fd.get(), content) || ::fsync(fd.get()) != 0) {
        const int error = errno;
        ::unlink(aside.c_str());
        return failure(error);
    }
    fd.reset();
    if (::rename(aside.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(aside.c_str());
        return failure(error);
    }
    // The rename itself is on the disk only once its folder is.
    const auto folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    posix::OwnedFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir || ::fsync(dir.get()) != 0) return failure(errno);
    return {};
}

}  // namespace oriel::platform
