#pragma once

#include <sys/types.h>

namespace oriel::platform::posix {

// The calls through which a child's output and end are learnt. Tests stand
// in for them to play what the system does not show on demand: a read that
// fails, a child that does not go away after SIGKILL (stuck in the kernel).
struct ChildCalls {
    ssize_t (*read)(int fd, void* buffer, size_t size);
    // Whether the child has exited, without reaping it.
    bool (*has_exited)(pid_t pid);
    // A descriptor that polls readable once the child has exited, or -1
    // where the kernel has none (its exit is then looked for now and then).
    int (*open_exit_descriptor)(pid_t pid);
};

// The system's own unless a test put stand-ins in.
ChildCalls& child_calls();

}  // namespace oriel::platform::posix
