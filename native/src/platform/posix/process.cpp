#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

extern char** environ;

namespace oriel::platform {

namespace {

std::string error_text(int error) { return std::system_category().message(error); }

void close_fd(std::intptr_t& fd) {
    if (fd >= 0) ::close(static_cast<int>(fd));
    fd = -1;
}

struct Pipe {
    int read = -1;
    int write = -1;
};

std::expected<Pipe, std::string> make_pipe() {
    int fds[2];
    // Close-on-exec keeps our ends out of the child and of any other child
    // started meanwhile; the child's ends survive through dup2.
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(error_text(errno));
    return Pipe{fds[0], fds[1]};
}

}  // namespace

std::expected<ChildProcess, std::string> ChildProcess::start(const std::filesystem::path& program,
                                                             const std::vector<std::string>& arguments) {
    auto output = make_pipe();
    if (!output) return std::unexpected(output.error());
    auto error = make_pipe();
    if (!error) {
        ::close(output->read);
        ::close(output->write);
        return std::unexpected(error.error());
    }

    std::vector<char*> argv;
    std::string program_text = program.string();
    argv.push_back(program_text.data());
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output->write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, error->write, STDERR_FILENO);

    pid_t pid = -1;
    // glibc reports a failed exec (missing file, a folder, no execute bit) as
    // the return value, so a program that cannot run never looks started.
    const int failed = ::posix_spawn(&pid, program_text.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output->write);
    ::close(error->write);
    if (failed != 0) {
        ::close(output->read);
        ::close(error->read);
        return std::unexpected(error_text(failed));
    }
    return ChildProcess(pid, output->read, error->read);
}

ChildProcess::ChildProcess(std::intptr_t process, std::intptr_t output, std::intptr_t error)
    : process_(process), output_(output), error_(error) {}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : process_(std::exchange(other.process_, -1)),
      output_(std::exchange(other.output_, -1)),
      error_(std::exchange(other.error_, -1)),
      waited_(std::exchange(other.waited_, true)),
      error_output_(std::move(other.error_output_)) {}

ChildProcess::~ChildProcess() {
    close_fd(output_);
    close_fd(error_);
    if (process_ > 0 && !waited_) {
        const auto pid = static_cast<pid_t>(process_);
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

void ChildProcess::keep_error_output(std::span<const char> bytes) {
    const std::size_t room = error_output_cap - std::min(error_output_cap, error_output_.size());
    error_output_.append(bytes.data(), std::min(room, bytes.size()));
}

std::expected<void, std::string> ChildProcess::read_error_once() {
    char chunk[8192];
    const ssize_t got = ::read(static_cast<int>(error_), chunk, sizeof chunk);
    if (got < 0) {
        if (errno == EINTR || errno == EAGAIN) return {};
        return std::unexpected(error_text(errno));
    }
    if (got == 0) {
        close_fd(error_);
    } else {
        keep_error_output({chunk, static_cast<std::size_t>(got)});
    }
    return {};
}

std::expected<std::size_t, std::string> ChildProcess::read_output(std::span<char> buffer) {
    while (output_ >= 0) {
        pollfd watched[2] = {{static_cast<int>(output_), POLLIN, 0}, {static_cast<int>(error_), POLLIN, 0}};
        const nfds_t count = error_ >= 0 ? 2 : 1;
        if (::poll(watched, count, -1) < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(error_text(errno));
        }
        // Standard error first: a child blocked on it would never write more output.
        if (count == 2 && (watched[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            if (auto drained = read_error_once(); !drained) return std::unexpected(drained.error());
        }
        if (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t got = ::read(static_cast<int>(output_), buffer.data(), buffer.size());
            if (got < 0) {
                if (errno == EINTR) continue;
                return std::unexpected(error_text(errno));
            }
            if (got == 0) close_fd(output_);
            return static_cast<std::size_t>(got);
        }
    }
    return 0;
}

std::expected<int, std::string> ChildProcess::wait() {
    while (error_ >= 0) {
        if (auto drained = read_error_once(); !drained) return std::unexpected(drained.error());
    }
    int status = 0;
    while (::waitpid(static_cast<pid_t>(process_), &status, 0) < 0) {
        if (errno != EINTR) return std::unexpected(error_text(errno));
    }
    waited_ = true;
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

}  // namespace oriel::platform
