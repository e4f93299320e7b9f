#pragma once

#include "error/error.hpp"

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace oriel::platform {

// How a child ended.
struct ChildExit {
    // The exit code; a child ended by a signal counts as 128 + signal.
    int code = 0;
    // The signal that ended it and its name ("SIGSEGV"); 0 and empty when it exited.
    int signal = 0;
    std::string signal_name;
};

// How a child is started, beyond its program and arguments.
struct ChildOptions {
    // Standard error on a pseudo-terminal (120 × 24) instead of a pipe, where
    // the system has one, so that a tool that draws its progress only on a
    // terminal draws it; standard output stays a pipe either way.
    bool error_on_terminal = false;
    // Sees each piece of standard error as it is read, on the thread that
    // reads standard output or waits; error_output() keeps it all the same.
    std::function<void(std::string_view)> on_error_output;
};

// A child program started without a shell, its standard output and standard
// error each on a pipe (or standard error on a pseudo-terminal, as asked),
// working directory and environment inherited, standard input the null
// device. It inherits no other descriptor or handle of ours, and no terminal
// becomes its controlling terminal. The child never outlives the program:
// it is known to end_all_children() while it runs, and on Linux it dies with
// the thread that started it (start it from the thread that waits for it); on
// Windows it runs in a job object that ends with us.
//
// Reading follows the child, not its pipes: once the child has exited, what
// it left in the pipes is read and the streams end, even when a process it
// started still holds them open. Reading standard output also drains standard
// error, so a child that floods standard error can never stall on a full pipe.
class ChildProcess {
public:
    // Between asking a child to end and killing it.
    static constexpr std::chrono::milliseconds stop_grace{1000};

    // `arguments` excludes the program itself; the program is started as given
    // (a relative path is taken against the current directory, PATH is not
    // searched). A stop requested on `stop` ends the child the way
    // end_all_children() does. Refused once end_all_children() has begun.
    static Result<ChildProcess> start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                      std::stop_token stop = {}, ChildOptions options = {});

    ChildProcess(ChildProcess&&) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // A child that was never waited for is killed and reaped.
    ~ChildProcess();

    // Blocks until some standard output is available and copies it into
    // `buffer`; 0 means standard output has ended or the child has exited and
    // all it left has been read.
    Result<std::size_t> read_output(std::span<char> buffer);

    // Reads standard error until the child has exited, then reaps it; no time
    // limit unless a stop was requested. A child still there a grace period
    // after it was killed (stuck in the kernel) is given up: an error, and
    // read_output() sees the end of its output.
    Result<ChildExit> wait();

    // What the child wrote to standard error so far: its head and tail, with a
    // line saying how many bytes were left out between them (KeptOutput).
    std::string error_output() const;

    struct State;

private:
    explicit ChildProcess(std::unique_ptr<State> state);

    // On the heap: the registry and a stop callback point at it while the
    // object itself moves.
    std::unique_ptr<State> state_;
};

// Ends every running child: each is asked to end (SIGTERM on POSIX), killed if
// it has not ended after stop_grace, and reaped by its owner; returns once all
// are reaped (true) or a few seconds past the grace period (false). Children
// are refused from then on. For the program's exit: window close, signals.
bool end_all_children();

}  // namespace oriel::platform
