#include "platform/termination.hpp"

#include "platform/interrupt_count.hpp"
#include "platform/process.hpp"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace oriel::platform {

namespace {

// The signal being acted on, 0 until one arrives.
std::atomic<int> ending_signal{0};

// Ending the tools ends their jobs, and main may then return before the
// signal is raised again; its exit waits here for the signal instead, so the
// status is the signal's, never the failed job's.
void wait_for_the_signal() {
    while (ending_signal.load() != 0) std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace

void end_children_on_termination() {
    sigset_t ending;
    sigemptyset(&ending);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, signal);
    // Threads started later inherit the mask; children get theirs reset before exec.
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    std::atexit(wait_for_the_signal);

    std::thread([ending] {
        int received = 0;
        while (true) {
            if (sigwait(&ending, &received) != 0) continue;
            if (received != SIGINT || !detail::count_one_interrupt()) break;
        }
        ending_signal = received;
        end_all_children();
        // Ends the process as the signal would have: the status a shell shows
        // for it (130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP).
        ::signal(received, SIG_DFL);
        sigset_t just_this;
        sigemptyset(&just_this);
        sigaddset(&just_this, received);
        pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
        raise(received);
    }).detach();
}

}  // namespace oriel::platform
