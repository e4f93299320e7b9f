#include "platform/termination.hpp"

#include "platform/interrupt_count.hpp"
#include "platform/process.hpp"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace oriel::platform {

namespace {

// Runs on a thread the system starts for the event.
BOOL WINAPI on_console_event(DWORD event) {
    if (event == CTRL_C_EVENT && detail::count_one_interrupt()) return TRUE;  // handled: the program goes on
    end_all_children();
    // Not handled: the next handler, the system's, ends the process as usual.
    return FALSE;
}

}  // namespace

void end_children_on_termination() { ::SetConsoleCtrlHandler(on_console_event, TRUE); }

}  // namespace oriel::platform
