/*
 * Waits without limit for an exclusive flock on a file, created if missing; the returned FileLock
 * takes over the descriptor.
 */
#include "platform/file_lock.hpp"

#include "platform/posix/error_text.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace oriel::platform {

Result<FileLock> FileLock::acquire(const std::filesystem::path& path) {
    std::error_code ignored;
    // The error is dropped because a folder still missing makes the open below fail.
    std::filesystem::create_directories(path.parent_path(), ignored);
    posix::OwnedFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!fd) return fail(posix::error_of(errno));
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return fail(posix::error_of(errno));
    }
    return FileLock(std::move(fd));
}

}  // namespace oriel::platform
