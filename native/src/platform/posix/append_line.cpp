#include "platform/append_line.hpp"

#include "platform/posix/error_text.hpp"
#include "platform/posix/owned_fd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace oriel::platform {

namespace {

std::unexpected<Error> failure(int error) { return fail(posix::error_of(error)); }

bool write_all(const posix::OwnedFd& fd, std::string_view text) {
    const ssize_t written = ::write(fd.get(), text.data(), text.size());
    return written == static_cast<ssize_t>(text.size());
}

// Each try its own aside name: threads of one process share the process id.
std::string aside_name(const std::filesystem::path& path) {
    static std::atomic<unsigned> tries{0};
    return path.string() + ".new." + std::to_string(::getpid()) + '.' + std::to_string(tries++);
}

// The file with its header, made aside and linked into place: link() fails
// when another writer created it first, which is as good.
Result<void> create_with_header(const std::filesystem::path& path, std::string_view header) {
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    const auto aside = aside_name(path);
    posix::OwnedFd fd(::open(aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd) return failure(errno);
    const bool written = write_all(fd, header);
    const int error = errno;
    fd.reset();
    if (!written) {
        ::unlink(aside.c_str());
        return failure(error == 0 ? EIO : error);
    }
    const int linked = ::link(aside.c_str(), path.c_str());
    const int link_error = errno;
    ::unlink(aside.c_str());
    if (linked != 0 && link_error != EEXIST) return failure(link_error);
    return {};
}

}  // namespace

Result<void> append_line(const std::filesystem::path& path, std::string_view header, std::string_view line) {
    posix::OwnedFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    if (!fd && errno == ENOENT) {
        if (auto created = create_with_header(path, header); !created) return created;
        fd.reset(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    }
    if (!fd) return failure(errno);
    if (!write_all(fd, line)) return failure(errno == 0 ? EIO : errno);
    return {};
}

}  // namespace oriel::platform
