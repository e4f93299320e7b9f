#include "platform/termination.hpp"

#include "platform/process.hpp"

#include <pthread.h>
#include <signal.h>

#include <thread>

namespace oriel::platform {

void end_children_on_termination() {
    sigset_t ending;
    sigemptyset(&ending);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, signal);
    // Threads started later inherit the mask; children get theirs reset before exec.
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);

    std::thread([ending] {
        int received = 0;
        while (sigwait(&ending, &received) != 0) {
        }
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
