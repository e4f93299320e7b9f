#pragma once

// What the system's locks and holds keep open, for the headers both systems
// share: a descriptor on POSIX, a handle on Windows.
#ifdef _WIN32
#include "platform/windows/owned_handle.hpp"
namespace oriel::platform {
using SystemHandle = windows::OwnedHandle;
}
#else
#include "platform/posix/owned_fd.hpp"
namespace oriel::platform {
using SystemHandle = posix::OwnedFd;
}
#endif
