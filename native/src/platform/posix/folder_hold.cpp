#include "platform/folder_hold.hpp"

#include "platform/posix/owned_fd.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

namespace oriel::platform {

namespace {

// A replacement holds its folder for two renames; this is far longer.
constexpr int shared_attempts = 100;
constexpr auto between_attempts = std::chrono::milliseconds(10);

std::string error_text(int error) { return std::generic_category().message(error); }

}  // namespace

Result<FolderHold> FolderHold::take(const std::filesystem::path& folder, Mode mode) {
    const int operation = (mode == Mode::shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    for (int attempt = 0; attempt < shared_attempts; ++attempt) {
        posix::OwnedFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
        if (!fd) return fail(ErrorKind::system, error_text(errno));
        int failure = 0;
        while (::flock(fd.get(), operation) != 0 && (failure = errno) == EINTR) failure = 0;
        if (failure == 0) {
            // Held, but perhaps of a folder that was replaced before the lock
            // was taken: then the folder now at this name is the one to hold.
            struct stat held{};
            struct stat named{};
            if (::fstat(fd.get(), &held) == 0 && ::stat(folder.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
                held.st_ino == named.st_ino) {
                return FolderHold(std::move(fd));
            }
            continue;
        }
        if (failure != EWOULDBLOCK) return fail(ErrorKind::system, error_text(failure));
        if (mode == Mode::exclusive) return fail(ErrorKind::busy, folder_held_text);
        std::this_thread::sleep_for(between_attempts);
    }
    return fail(ErrorKind::busy, folder_held_text);
}

}  // namespace oriel::platform
