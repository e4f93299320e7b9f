#pragma once

#include "platform/owned.hpp"
#include "platform/windows/owned_handle.hpp"

#include <optional>

namespace oriel::platform::windows {

struct ConsoleKind {
    using Value = void*;  // an HPCON
    static constexpr Value empty = nullptr;
    static bool is_open(Value console) { return console != nullptr; }
    static void close(Value console);
};

// A pseudo console (ConPTY) for a child's standard error, so that a tool
// that draws its progress only on a console draws it. What the child writes
// there comes back rendered as terminal text, escape sequences and all, on
// `output`. Sized 120 × 24, like the POSIX pseudo-terminal.
struct PseudoConsole {
    Owned<ConsoleKind> console;
    // The console's input: nothing is ever written to it.
    OwnedHandle input;
    OwnedHandle output;
};

// Nothing where the system has no pseudo console (before Windows 10 1809;
// the functions are looked up at run time for that), cannot make one, or
// makes one that shows nothing (wine): the caller keeps to pipes. Closing the console ends what is attached to it;
// close `output` first, or a console with a last frame to write waits for
// a reader that never comes.
std::optional<PseudoConsole> open_pseudo_console();

}  // namespace oriel::platform::windows
