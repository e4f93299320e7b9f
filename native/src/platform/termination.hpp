#pragma once

#include <functional>
#include <limits>

namespace oriel::platform {

// For a console program: when it is asked to end (SIGINT, SIGTERM, SIGHUP on
// POSIX; Ctrl-C, Ctrl-Break, a closed console on Windows), `end_jobs` runs
// first, to end each running job as a cancel does and wait for it within its
// own short bound; then every running child is ended (end_all_children) and
// the program ends the way that request ends it, with the usual status. A
// second request while `end_jobs` runs ends the program at once. Call it
// first thing in main, before any thread starts: on POSIX the signals are
// blocked in every thread and one thread of its own waits for them, so no
// handler runs inside code that is not ready for it.
void end_children_on_termination(std::function<void()> end_jobs = {});

// After end_children_on_termination: from now on the next `how_many`
// interrupts (SIGINT, Ctrl-C) no longer end the program and its children but
// are only counted, for a program that ends on its own terms (flash --watch
// finishes its running jobs first; a single flash cancels its job); one more
// ends it as before. SIGTERM, SIGHUP and a closed console still end it.
void count_interrupts(int how_many = std::numeric_limits<int>::max());

// How many interrupts have arrived since count_interrupts().
int interrupts_counted();

// For a window program whose own answer to a request to end (SIGTERM, SIGHUP,
// SIGINT) has begun, once nothing answers them any more: a further request
// ends the program at once, its children with it (their parent-death signal).
// Windows sends a window no such requests: nothing to do there.
void end_at_once_on_termination();

}  // namespace oriel::platform
