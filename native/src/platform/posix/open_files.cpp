/*
 * Lifts the process's descriptor limit and turns errno values into errors whose text names the
 * limit that was hit.
 */
#include "platform/open_files.hpp"

#include "platform/posix/error_text.hpp"

#include <sys/resource.h>

#include <cerrno>
#include <system_error>

namespace oriel::platform {

// Only the soft limit moves, up to the hard one, which needs no privilege; on failure the old
// limit stays.
void raise_open_file_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

std::string posix::error_text(int error) {
    std::string text = std::system_category().message(error);
    // Read afresh for each message, so the number is the limit now in force.
    if (error == EMFILE) {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
            text += " (this process's limit, RLIMIT_NOFILE, is ";
            text += limit.rlim_cur == RLIM_INFINITY ? std::string("unlimited") : std::to_string(limit.rlim_cur);
            text += ')';
        }
    } else if (error == ENFILE) {
        text += " (the system's limit, fs.file-max)";
    }
    return text;
}

// Anything but ENOENT and EBUSY, such as EACCES, becomes system.
Error posix::error_of(int error) {
    const ErrorKind kind = error == ENOENT  ? ErrorKind::not_found
                           : error == EBUSY ? ErrorKind::busy
                                            : ErrorKind::system;
    return Error{kind, error_text(error)};
}

}  // namespace oriel::platform
