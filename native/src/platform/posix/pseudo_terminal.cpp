#include "platform/posix/pseudo_terminal.hpp"

#include "platform/posix/error_text.hpp"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace oriel::platform {

Result<PseudoTerminal> open_pseudo_terminal() {
    termios settings{};
    ::cfmakeraw(&settings);
    winsize size{};
    size.ws_col = 120;
    size.ws_row = 24;
    // glibc opens the terminal end with O_NOCTTY: it never becomes our
    // controlling terminal, whatever session we lead.
    int reader = -1;
    int terminal = -1;
    if (::openpty(&reader, &terminal, nullptr, &settings, &size) != 0) return fail(posix::error_of(errno));
    PseudoTerminal ends{posix::OwnedFd(reader), posix::OwnedFd(terminal)};
    ::fcntl(reader, F_SETFD, FD_CLOEXEC);
    ::fcntl(terminal, F_SETFD, FD_CLOEXEC);
    return ends;
}

}  // namespace oriel::platform
