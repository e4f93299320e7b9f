#include "platform/posix/child_calls.hpp"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace oriel::platform::posix {

namespace {

bool system_has_exited(pid_t pid) {
    siginfo_t info{};
    // WNOWAIT: look without reaping; reaping belongs to the owner.
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

int system_open_exit_descriptor(pid_t pid) {
    // Linux 5.3 and later; -1 before.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

}  // namespace

ChildCalls& child_calls() {
    static ChildCalls calls{&::read, &system_has_exited, &system_open_exit_descriptor};
    return calls;
}

}  // namespace oriel::platform::posix
