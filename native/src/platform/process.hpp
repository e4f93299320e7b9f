#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace oriel::platform {

// A child program started without a shell, its standard output and standard
// error each on a pipe, standard input, working directory and environment
// inherited. Reading standard output also drains standard error, so a child
// that floods standard error can never stall on a full pipe.
class ChildProcess {
public:
    // Kept standard error is capped; anything beyond is read and dropped.
    static constexpr std::size_t error_output_cap = 1024 * 1024;

    // `arguments` excludes the program itself; the program is started as given
    // (a relative path is taken against the current directory, PATH is not searched).
    static std::expected<ChildProcess, std::string> start(const std::filesystem::path& program,
                                                          const std::vector<std::string>& arguments);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // A child that was never waited for is killed and reaped.
    ~ChildProcess();

    // Blocks until some standard output is available and copies it into
    // `buffer`; 0 means standard output has ended.
    std::expected<std::size_t, std::string> read_output(std::span<char> buffer);

    // Reads standard error to its end, then waits for the child with no time
    // limit. Returns its exit code; a child ended by a signal counts as 128 + signal.
    std::expected<int, std::string> wait();

    // What the child wrote to standard error so far, as raw bytes.
    const std::string& error_output() const { return error_output_; }

private:
    // Process id and pipe ends on POSIX, handles on Windows; -1 once closed.
    ChildProcess(std::intptr_t process, std::intptr_t output, std::intptr_t error);

    void keep_error_output(std::span<const char> bytes);
    std::expected<void, std::string> read_error_once();

    std::intptr_t process_;
    std::intptr_t output_;
    std::intptr_t error_;
    bool waited_ = false;
    std::string error_output_;
};

}  // namespace oriel::platform
