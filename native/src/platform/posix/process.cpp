#include "platform/process.hpp"

#include "platform/child_registry.hpp"
#include "platform/posix/child_calls.hpp"
#include "platform/posix/error_text.hpp"
#include "platform/posix/owned_fd.hpp"
#include "platform/posix/pseudo_terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>

extern char** environ;

namespace oriel::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Without a pidfd (kernels before 5.3) the child's exit is looked for this often.
constexpr int exit_check_ms = 50;

using posix::child_calls;
using posix::error_of;
using posix::OwnedFd;

constexpr const char* outlived_kill_text = "the tool did not end after it was killed";

struct Pipe {
    OwnedFd read;
    OwnedFd write;
};

Result<Pipe> make_pipe() {
    int fds[2];
    // Close-on-exec keeps our ends out of the child and of any other child
    // started meanwhile; the child's ends survive through dup2.
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(error_of(errno));
    return Pipe{OwnedFd(fds[0]), OwnedFd(fds[1])};
}

// What is already in a pipe, readable without waiting.
std::size_t buffered(const OwnedFd& fd) {
    int count = 0;
    if (!fd || ::ioctl(fd.get(), FIONREAD, &count) != 0 || count < 0) return 0;
    return static_cast<std::size_t>(count);
}

// Runs in the child between fork and exec: async-signal-safe calls only.
[[noreturn]] void exec_child(const char* program, char* const* argv, int input, int output, int error, int report,
                             pid_t parent) {
    // Dies with the thread that started it, which waits for it; if the parent
    // died before this line, nothing would send the signal any more.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);

    // A process group of its own: a terminal's Ctrl-C goes to the program's
    // group, and the program decides what ends its tools (flash --watch lets
    // them finish).
    ::setpgid(0, 0);

    // The parent may block or ignore signals (the console program waits for
    // them on a thread of its own); the tool starts with the defaults.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT}) ::signal(signal, SIG_DFL);

    if (::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0 || ::dup2(error, STDERR_FILENO) < 0) {
        const int failure = errno;
        (void)::write(report, &failure, sizeof failure);
        ::_exit(127);
    }
    // Nothing but the three standard streams reaches the tool. Marked rather
    // than closed, so that the report pipe still carries a failed exec.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        const int last = static_cast<int>(::sysconf(_SC_OPEN_MAX));
        for (int fd = 3; fd < last; ++fd) {
            if (fd != report) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    ::execve(program, argv, environ);
    const int failure = errno;
    (void)::write(report, &failure, sizeof failure);
    ::_exit(127);
}

}  // namespace

struct ChildProcess::State final : detail::RunningChild {
    pid_t pid = -1;
    OwnedFd output;
    OwnedFd error;  // a pipe, or a pseudo-terminal's reading end
    bool error_on_terminal = false;
    OwnedFd exited_fd;  // pidfd: readable once the child has exited
    OwnedFd wake;       // eventfd: a stop was requested

    // Guards signalling against reaping, so no signal ever reaches a reused pid.
    std::mutex signal_mutex;
    bool reaped = false;

    // The owner's own: when to kill, whether it did, whether the child
    // exited, or outlived its kill by so long that it is given up.
    std::optional<Clock::time_point> kill_at;
    bool killed = false;
    bool exited = false;
    bool given_up = false;
    std::size_t output_left = 0;  // after the exit: what remains to read of standard output

    explicit State(ChildOptions& options) : RunningChild(std::move(options.on_error_output)) {}

    void ask_to_end() override {
        signal(SIGTERM);
        const std::uint64_t one = 1;
        (void)::write(wake.get(), &one, sizeof one);
    }

    void signal(int number) {
        std::lock_guard lock(signal_mutex);
        if (!reaped && pid > 0) ::kill(pid, number);
    }

    // The stop's deadlines: kill what did not end within the grace period,
    // and give up on what outlived its kill as long again (a child stuck in
    // the kernel); the system takes it when it can.
    void escalate() {
        if (stop_requested() && !kill_at) kill_at = Clock::now() + stop_grace;
        if (!kill_at) return;
        const auto now = Clock::now();
        if (!killed && now >= *kill_at) {
            signal(SIGKILL);
            killed = true;
        }
        if (killed && now >= *kill_at + stop_grace) given_up = true;
    }

    int poll_timeout() const {
        int timeout = exited_fd ? -1 : exit_check_ms;
        if (kill_at) {
            const auto next = killed ? *kill_at + stop_grace : *kill_at;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
            const int until_next = static_cast<int>(std::max<decltype(left)>(0, left));
            timeout = timeout < 0 ? until_next : std::min(timeout, until_next);
        }
        return timeout;
    }

    bool has_exited() const {
        if (exited_fd) {
            pollfd ready{exited_fd.get(), POLLIN, 0};
            return ::poll(&ready, 1, 0) > 0;
        }
        return child_calls().has_exited(pid);
    }

    // The child has exited: keep what it left on standard error and note how
    // much it left on standard output; later writes by anything that inherited
    // the pipes are not waited for.
    void on_exit() {
        exited = true;
        output_left = buffered(output);
        for (std::size_t left = buffered(error); left > 0 && error;) {
            const auto got = read_error(left);
            if (!got || *got == 0) break;
            left -= *got;
        }
        if (error_on_terminal) drain_terminal();
        error.reset();
    }

    // A terminal hands on what was written to it a moment later than a pipe,
    // so after the exit it is read until it ends, or until it has been quiet
    // for a while when a process the child started still holds it.
    void drain_terminal() {
        constexpr int quiet_ms = 100;
        const auto give_up = Clock::now() + stop_grace;
        while (error && Clock::now() < give_up) {
            pollfd ready{error.get(), POLLIN, 0};
            if (::poll(&ready, 1, quiet_ms) <= 0) break;
            if (!read_error(SIZE_MAX)) break;
        }
    }

    // Reads standard error once; returns how much was read (0 at its end).
    Result<std::size_t> read_error(std::size_t limit) {
        char chunk[8192];
        const ssize_t got = child_calls().read(error.get(), chunk, std::min(limit, sizeof chunk));
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) return 0;
            // A pseudo-terminal ends this way once no process holds its other end.
            if (errno != EIO) return fail(error_of(errno));
            error.reset();
            return 0;
        }
        if (got == 0) error.reset();
        take_error_output(std::string_view(chunk, static_cast<std::size_t>(got)));
        return static_cast<std::size_t>(got);
    }

    // One wait for anything: output ready (when `want_output`), standard error,
    // the child's exit, a stop. Returns whether standard output is readable.
    Result<bool> step(bool want_output) {
        pollfd watched[4];
        nfds_t count = 0;
        const auto watch = [&](const OwnedFd& fd) -> pollfd* {
            if (!fd) return nullptr;
            watched[count] = {fd.get(), POLLIN, 0};
            return &watched[count++];
        };
        pollfd* out = want_output ? watch(output) : nullptr;
        pollfd* err = watch(error);
        pollfd* exit_ready = watch(exited_fd);
        pollfd* stop_ready = watch(wake);
        if (::poll(watched, count, poll_timeout()) < 0) {
            if (errno == EINTR) return false;
            return fail(error_of(errno));
        }
        const auto ready = [](const pollfd* fd) { return fd && (fd->revents & (POLLIN | POLLHUP | POLLERR)); };
        if (ready(stop_ready)) {
            std::uint64_t count_read;
            (void)::read(wake.get(), &count_read, sizeof count_read);
        }
        escalate();
        if (given_up) return false;
        // The exit first: from here on only what is already buffered is read.
        if ((exit_fd_ready(exit_ready) || !exited_fd) && has_exited()) {
            on_exit();
            return output_left > 0;
        }
        // Standard error before output: a child blocked on it would never write more output.
        if (ready(err)) {
            if (auto drained = read_error(SIZE_MAX); !drained) return fail(std::move(drained.error()));
        }
        return ready(out);
    }

    static bool exit_fd_ready(const pollfd* fd) { return fd && (fd->revents & POLLIN); }

    // Waits for the exit without reaping, no longer than `limit` when one is
    // given; true once the child has exited.
    bool await_exit(std::optional<std::chrono::milliseconds> limit) const {
        const auto until = limit ? std::optional(Clock::now() + *limit) : std::nullopt;
        while (!has_exited()) {
            int timeout = exit_check_ms;
            if (until) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
                if (left <= 0) return false;
                timeout = static_cast<int>(std::min<decltype(left)>(left, exit_check_ms));
            }
            if (exited_fd) {
                pollfd ready{exited_fd.get(), POLLIN, 0};
                (void)::poll(&ready, 1, until ? timeout : -1);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(timeout));
            }
        }
        return true;
    }

    // The exit is waited for outside the signal lock and the reaping under it
    // never blocks: a stop asked meanwhile (end_all_children holds the
    // registry while it asks) must never wait behind a child that does not
    // die, such as one stuck in the kernel after SIGKILL.
    Result<ChildExit> reap(std::optional<std::chrono::milliseconds> limit = std::nullopt) {
        if (!await_exit(limit)) return fail(ErrorKind::system, outlived_kill_text);
        int status = 0;
        {
            std::lock_guard lock(signal_mutex);
            pid_t got = 0;
            while ((got = ::waitpid(pid, &status, WNOHANG)) < 0) {
                if (errno != EINTR) return fail(error_of(errno));
            }
            if (got == 0) return fail(ErrorKind::system, outlived_kill_text);
            reaped = true;
        }
        leave();
        if (!WIFSIGNALED(status)) return ChildExit{WEXITSTATUS(status), 0, {}};
        const int number = WTERMSIG(status);
        const char* abbreviation = ::sigabbrev_np(number);
        return ChildExit{128 + number, number, abbreviation ? std::string("SIG") + abbreviation : "unknown signal"};
    }

    ~State() {
        if (!reaped && pid > 0) {
            signal(SIGKILL);
            // Bounded: a child that outlives its kill is left to the system.
            std::ignore = reap(stop_grace);
        }
        // No stop may arrive once the members below start to go.
        leave();
    }
};

Result<ChildProcess> ChildProcess::start(const std::filesystem::path& program,
                                         const std::vector<std::string>& arguments, std::stop_token stop,
                                         ChildOptions options) {
    // The first descriptors before anything else: out of them, nothing more is made.
    auto output = make_pipe();
    if (!output) return fail(std::move(output.error()));
    auto state = std::make_unique<State>(options);
    state->output = std::move(output->read);
    // The child's ends: closed here once it has them, whatever happens.
    OwnedFd child_output = std::move(output->write);
    OwnedFd child_error;
    if (options.error_on_terminal) {
        auto terminal = open_pseudo_terminal();
        if (!terminal) return fail(std::move(terminal.error()));
        state->error = std::move(terminal->reader);
        state->error_on_terminal = true;
        child_error = std::move(terminal->terminal);
    } else {
        auto error = make_pipe();
        if (!error) return fail(std::move(error.error()));
        state->error = std::move(error->read);
        child_error = std::move(error->write);
    }
    // Nothing of ours to read: a tool that asks for input gets its end at once.
    const OwnedFd child_input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!child_input) return fail(error_of(errno));

    auto report = make_pipe();
    if (!report) return fail(std::move(report.error()));
    state->wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!state->wake) return fail(error_of(errno));

    // Everything the child needs is built before the fork: between fork and
    // exec only async-signal-safe calls are allowed.
    std::string program_text = program.string();
    std::vector<char*> argv;
    argv.push_back(program_text.data());
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid == 0) {
        exec_child(program_text.c_str(), argv.data(), child_input.get(), child_output.get(), child_error.get(),
                   report->write.get(), parent);
    }
    const int fork_failure = errno;
    report->write.reset();
    if (pid < 0) return fail(error_of(fork_failure));
    state->pid = pid;
    // Also from this side, so that no Ctrl-C finds the child still in our group.
    (void)::setpgid(pid, pid);

    // The report pipe closes on a successful exec; a failed one sends its errno.
    int exec_failure = 0;
    ssize_t got;
    do {
        got = ::read(report->read.get(), &exec_failure, sizeof exec_failure);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof exec_failure)) {
        std::ignore = state->reap();
        return fail(error_of(exec_failure));
    }

    state->exited_fd.reset(child_calls().open_exit_descriptor(pid));
    // When the program is ending, the State's destructor kills and reaps.
    if (auto enlisted = state->enlist(std::move(stop)); !enlisted) return fail(std::move(enlisted.error()));
    return ChildProcess(std::move(state));
}

ChildProcess::ChildProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess::~ChildProcess() = default;

std::string ChildProcess::error_output() const { return state_->error_output(); }

Result<std::size_t> ChildProcess::read_output(std::span<char> buffer) {
    auto& s = *state_;
    while (s.output) {
        if (s.exited || s.given_up) {
            // Only what the child left; nothing blocks on a pipe held by another process.
            const std::size_t wanted = std::min(s.output_left, buffer.size());
            const ssize_t got = wanted > 0 ? child_calls().read(s.output.get(), buffer.data(), wanted) : 0;
            if (got < 0) {
                if (errno == EINTR) continue;
                return fail(error_of(errno));
            }
            if (got == 0) {
                s.output.reset();
                return 0;
            }
            s.output_left -= static_cast<std::size_t>(got);
            return static_cast<std::size_t>(got);
        }
        auto readable = s.step(true);
        if (!readable) return fail(std::move(readable.error()));
        if (!*readable || s.exited || s.given_up) continue;
        const ssize_t got = child_calls().read(s.output.get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(error_of(errno));
        }
        if (got == 0) s.output.reset();
        return static_cast<std::size_t>(got);
    }
    return 0;
}

Result<ChildExit> ChildProcess::wait() {
    auto& s = *state_;
    while (!s.exited) {
        if (s.given_up) return fail(ErrorKind::system, outlived_kill_text);
        if (auto stepped = s.step(false); !stepped) return fail(std::move(stepped.error()));
    }
    return s.reap();
}

}  // namespace oriel::platform
