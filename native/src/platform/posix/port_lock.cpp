#include "platform/port_lock.hpp"

#include "platform/digest.hpp"
#include "platform/posix/error_text.hpp"
#include "platform/posix/owned_fd.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

namespace oriel::platform {

namespace fs = std::filesystem;

namespace {

using posix::error_of;
using posix::error_text;

// /run/lock is shared by every user (mode 1777 on Debian), so two users'
// jobs see each other; without it, the user's runtime folder, then the
// temporary folder.
fs::path lock_folder() {
    if (::access("/run/lock", W_OK | X_OK) == 0) return "/run/lock";
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') return runtime;
    std::error_code ignored;
    return fs::temp_directory_path(ignored);
}

// The port's path without "." parts, doubled or trailing slashes.
fs::path plain_spelling(std::string_view port) {
    fs::path path = fs::path(port).lexically_normal();
    if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
    return path;
}

std::string port_key(std::string_view port) {
    const fs::path path = plain_spelling(port);
    // A stat opens nothing: the port itself is the tool's to open.
    struct stat status{};
    if (::stat(path.c_str(), &status) == 0 && S_ISCHR(status.st_mode)) {
        std::string key(1, 'c');
        key += std::to_string(major(status.st_rdev));
        key += '.';
        key += std::to_string(minor(status.st_rdev));
        return key;
    }
    std::error_code ec;
    const fs::path real = fs::canonical(path, ec);
    return sha256_hex((ec ? path : real).native());
}

// Opens the lock file, creating it when missing, for reading only, which
// flock needs no more than. Never waits and never follows a link: anyone may
// plant something at this name, and only a regular file is taken. In a
// sticky shared folder an O_CREAT open of another user's file is refused
// (protected_regular), so an existing file is opened without it.
Result<posix::OwnedFd> open_lock_file(const fs::path& file) {
    constexpr int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct stat seen{};
        if (::lstat(file.c_str(), &seen) == 0) {
            if (!S_ISREG(seen.st_mode)) return fail(ErrorKind::system, "not a regular file");
            posix::OwnedFd fd(::open(file.c_str(), flags));
            if (fd) return fd;
            if (errno != ENOENT) return fail(error_of(errno));
            continue;  // removed between the look and the open
        }
        if (errno != ENOENT) return fail(error_of(errno));
        posix::OwnedFd created(::open(file.c_str(), flags | O_CREAT | O_EXCL, 0666));
        if (created) {
            // The mode is set after creating: a umask of 077 would otherwise
            // lock every other user out of this port until the next boot.
            ::fchmod(created.get(), 0666);
            return created;
        }
        if (errno != EEXIST) return fail(error_of(errno));
    }
    return fail(error_of(EAGAIN));
}

}  // namespace

std::string port_lock_name(std::string_view port) {
    return (lock_folder() / ("oriel-flint-port." + port_key(port) + ".lock")).string();
}

Result<PortLock> PortLock::acquire(std::string_view port) {
    const std::string file = port_lock_name(port);
    auto fd = open_lock_file(file);
    if (!fd) return fail(fd.error().prefix(file + ": "));
    // Something swapped in between the look and the open is refused as well.
    struct stat status{};
    if (::fstat(fd->get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return fail(ErrorKind::system, file + ": not a regular file");
    }
    while (::flock(fd->get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        if (error == EWOULDBLOCK) return fail(ErrorKind::busy, port_held_text);
        return fail(ErrorKind::system, file + ": " + error_text(error));
    }
    // The file itself stays: removing it would let a third job lock a fresh
    // file while the second still waits on the old one.
    return PortLock(std::move(*fd));
}

// Closing the descriptor drops the lock.
PortLock::~PortLock() = default;

}  // namespace oriel::platform
