#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace oriel::testing {

// A program started with its standard output on a pipe that the test reads.
struct ChildOutput {
    pid_t pid = -1;
    std::FILE* out = nullptr;
};

// args[0] is the program's path. pid stays -1 when no pipe could be made.
inline ChildOutput start_with_output(std::vector<std::string> args) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    return {pid, ::fdopen(out[0], "r")};
}

}  // namespace oriel::testing
