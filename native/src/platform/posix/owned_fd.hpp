#pragma once

#include "platform/owned.hpp"

namespace oriel::platform::posix {

struct Descriptor {
    using Value = int;
    static constexpr Value empty = -1;
    static bool is_open(Value fd) { return fd >= 0; }
    static void close(Value fd);
};

// A file descriptor, closed when its owner goes.
using OwnedFd = Owned<Descriptor>;

}  // namespace oriel::platform::posix
