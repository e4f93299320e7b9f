#include "platform/open_files.hpp"

#include "platform/port_lock.hpp"
#include "platform/process.hpp"
#include "support/test_port.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

namespace oriel::platform {
namespace {

// Runs `work` in a child process, whose limits it may change freely; whether
// it answered true. A child says itself what went wrong.
bool in_child(const std::function<bool()>& work) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(work() ? 0 : 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(OpenFiles, SoftLimitIsRaisedToTheHardLimit) {
    EXPECT_TRUE(in_child([] {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = 64;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        raise_open_file_limit();
        rlimit raised{};
        ::getrlimit(RLIMIT_NOFILE, &raised);
        std::fprintf(stderr, "soft limit %llu, hard limit %llu\n", static_cast<unsigned long long>(raised.rlim_cur),
                     static_cast<unsigned long long>(raised.rlim_max));
        return raised.rlim_cur == limit.rlim_max;
    }));
}

// A job that runs out of descriptors says which limit it hit, not just
// "Too many open files".
TEST(OpenFiles, RunningOutNamesTheLimit) {
    const std::string port = testing::test_port();
    EXPECT_TRUE(in_child([&] {
        const rlimit low{32, 32};
        if (::setrlimit(RLIMIT_NOFILE, &low) != 0) return false;
        while (::open("/dev/null", O_RDONLY | O_CLOEXEC) >= 0) {
        }
        const std::string named = "Too many open files (this process's limit, RLIMIT_NOFILE, is 32)";
        const auto lock = PortLock::acquire(port);
        const auto tool = ChildProcess::start("/bin/true", {});
        const bool lock_says = !lock && lock.error().text.ends_with(named);
        const bool start_says = !tool && tool.error().text.find(named) != std::string::npos;
        if (!lock_says) std::fprintf(stderr, "lock: %s\n", lock ? "taken" : lock.error().text.c_str());
        if (!start_says) std::fprintf(stderr, "start: %s\n", tool ? "started" : tool.error().text.c_str());
        return lock_says && start_says;
    }));
}

}  // namespace
}  // namespace oriel::platform
