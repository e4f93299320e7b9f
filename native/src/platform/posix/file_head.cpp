#include "platform/file_head.hpp"

#include "platform/posix/owned_fd.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace oriel::platform {

FileHead inspect_file(const std::filesystem::path& path, std::size_t max_bytes) {
    FileHead file;
    // Looked at before any open: opening a device can reset the board behind
    // it, and opening a FIFO waits for a writer.
    struct stat seen{};
    if (::stat(path.c_str(), &seen) != 0) return file;
    file.kind = FileHead::Kind::not_regular;
    if (!S_ISREG(seen.st_mode)) return file;
    // Non-blocking, and checked to be the file just looked at: something
    // swapped in meanwhile must not hang the open either.
    const posix::OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return file;
    struct stat status{};
    if (::fstat(fd.get(), &status) != 0 || status.st_dev != seen.st_dev || status.st_ino != seen.st_ino) return file;
    file.kind = FileHead::Kind::regular;
    file.size = static_cast<std::uint64_t>(status.st_size);
    file.head.resize(static_cast<std::size_t>(std::min<std::uint64_t>(file.size, max_bytes)));
    std::size_t got = 0;
    while (got < file.head.size()) {
        const ssize_t n = ::read(fd.get(), file.head.data() + got, file.head.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    file.head.resize(got);
    return file;
}

}  // namespace oriel::platform
