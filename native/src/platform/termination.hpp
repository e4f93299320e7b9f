#pragma once

namespace oriel::platform {

// For a console program: when it is asked to end (SIGINT, SIGTERM, SIGHUP on
// POSIX; Ctrl-C, Ctrl-Break, a closed console on Windows), every running
// child is ended first (end_all_children), then the program ends the way
// that request ends it, with the usual status. Call it first thing in main,
// before any thread starts: on POSIX the signals are blocked in every thread
// and one thread of its own waits for them, so no handler runs inside code
// that is not ready for it.
void end_children_on_termination();

}  // namespace oriel::platform
