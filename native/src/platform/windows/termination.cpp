#include "platform/termination.hpp"

#include "platform/process.hpp"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>

namespace oriel::platform {

namespace {

std::atomic<bool> counting{false};
std::atomic<int> counted{0};

// Runs on a thread the system starts for the event.
BOOL WINAPI on_console_event(DWORD event) {
    if (event == CTRL_C_EVENT && counting.load()) {
        counted.fetch_add(1);
        return TRUE;  // handled: the program goes on
    }
    end_all_children();
    // Not handled: the next handler, the system's, ends the process as usual.
    return FALSE;
}

}  // namespace

void end_children_on_termination() { ::SetConsoleCtrlHandler(on_console_event, TRUE); }

void count_interrupts() { counting = true; }

int interrupts_counted() { return counted.load(); }

}  // namespace oriel::platform
