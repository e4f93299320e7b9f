#include "platform/termination.hpp"

#include "platform/interrupt_count.hpp"
#include "platform/process.hpp"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>

namespace oriel::platform {

namespace {

std::function<void()> job_ender;
std::atomic<bool> ending{false};

// Runs on a thread the system starts for each event, so a second event
// arrives while the first still ends the jobs, and ends the program at once.
BOOL WINAPI on_console_event(DWORD event) {
    const bool first = !ending.load();
    if (first && event == CTRL_C_EVENT && detail::count_one_interrupt()) return TRUE;  // handled: the program goes on
    if (!ending.exchange(true) && job_ender) job_ender();
    end_all_children();
    // Not handled: the next handler, the system's, ends the process as usual.
    return FALSE;
}

}  // namespace

void end_children_on_termination(std::function<void()> end_jobs) {
    job_ender = std::move(end_jobs);
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

void end_at_once_on_termination() {}

}  // namespace oriel::platform
