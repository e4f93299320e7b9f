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

// Ending the jobs lets main return before the signal is raised again; its
// exit waits here for the signal instead, so the status is the signal's,
// never the cancelled job's.
void wait_for_the_signal() {
    while (ending_signal.load() != 0) std::this_thread::sleep_for(std::chrono::seconds(1));
}

// Ends every child, then the process as the signal would have: the status a
// shell shows for it (130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP).
void end_now(int received) {
    end_all_children();
    ::signal(received, SIG_DFL);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, received);
    pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
    raise(received);
}

}  // namespace

void end_children_on_termination(std::function<void()> end_jobs) {
    sigset_t ending;
    sigemptyset(&ending);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, signal);
    // Threads started later inherit the mask; children get theirs reset before exec.
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);

    std::thread([ending, end_jobs = std::move(end_jobs)] {
        int received = 0;
        while (true) {
            if (sigwait(&ending, &received) != 0) continue;
            const bool first = ending_signal.load() == 0;
            if (first && received == SIGINT && detail::count_one_interrupt()) continue;
            if (!first) {
                end_now(received);  // asked again while the jobs end: at once
                continue;
            }
            ending_signal = received;
            // Registered now, after every static object in use: its wait runs
            // before their destructors, while the jobs are still being ended.
            std::atexit(wait_for_the_signal);
            // On a thread of its own, so that this one still hears a second signal.
            std::thread([received, &end_jobs] {
                if (end_jobs) end_jobs();
                end_now(received);
            }).detach();
        }
    }).detach();
}

void end_at_once_on_termination() {
    sigset_t ending;
    sigemptyset(&ending);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        ::signal(signal, SIG_DFL);
        sigaddset(&ending, signal);
    }
    pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
}

}  // namespace oriel::platform
