#include "platform/port_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

namespace oriel::platform {

namespace fs = std::filesystem;

namespace {

std::string error_text(int error) { return std::system_category().message(error); }

// /run/lock is shared by every user (mode 1777 on Debian), so two users'
// jobs see each other; without it, the user's runtime folder, then the
// temporary folder.
fs::path lock_folder() {
    if (::access("/run/lock", W_OK | X_OK) == 0) return "/run/lock";
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') return runtime;
    std::error_code ignored;
    return fs::temp_directory_path(ignored);
}

// Two names for one device (/dev/serial/by-id/... and /dev/ttyUSB0) share a lock.
std::string device_name(std::string_view port) {
    std::error_code ec;
    const fs::path real = fs::canonical(fs::path(port), ec);
    return ec ? std::string(port) : real.string();
}

// Opens the lock file, creating it when missing. The file is opened for
// reading only, which flock needs no more than; in a sticky shared folder an
// O_CREAT open of another user's file is refused (protected_regular), so an
// existing file is opened without it.
int open_lock_file(const fs::path& file) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0 || errno != ENOENT) return fd;
        const int created = ::open(file.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (created >= 0 || errno != EEXIST) return created;
    }
    return -1;
}

}  // namespace

std::expected<PortLock, PortLock::Refusal> PortLock::acquire(std::string_view port) {
    const fs::path file = lock_folder() / ("oriel-flint-port." + port_lock_key(device_name(port)) + ".lock");
    const int fd = open_lock_file(file);
    if (fd < 0) return std::unexpected(Refusal{false, file.string() + ": " + error_text(errno)});
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return std::unexpected(Refusal{true, {}});
        return std::unexpected(Refusal{false, file.string() + ": " + error_text(error)});
    }
    // The file itself stays: removing it would let a third job lock a fresh
    // file while the second still waits on the old one.
    return PortLock(fd);
}

PortLock::PortLock(PortLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

PortLock::~PortLock() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

}  // namespace oriel::platform
