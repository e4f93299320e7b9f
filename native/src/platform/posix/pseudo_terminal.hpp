#pragma once

#include "error/error.hpp"

#include "platform/posix/owned_fd.hpp"

#include <expected>
#include <string>

namespace oriel::platform {

// A pseudo-terminal for a child's standard error: tools that draw progress
// only on a terminal draw it there. Both ends are close-on-exec; the child
// gets the terminal end through dup2. Neither end becomes anyone's
// controlling terminal, and output passes unchanged (no "\r\n" for "\n").
struct PseudoTerminal {
    posix::OwnedFd reader;    // ours: what the child writes
    posix::OwnedFd terminal;  // the child's
};

// Sized 120 × 24, so that a 40-column bar and its figures fit on one line.
Result<PseudoTerminal> open_pseudo_terminal();

}  // namespace oriel::platform
