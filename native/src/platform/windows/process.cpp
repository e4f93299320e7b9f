#include "platform/process.hpp"

#include "platform/windows/command_line.hpp"
#include "platform/windows/utf16.hpp"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <utility>

namespace oriel::platform {

namespace {

using windows::error_text;
using windows::to_utf16;

constexpr std::intptr_t closed = -1;

HANDLE as_handle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }
std::intptr_t as_value(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

void close_handle(HANDLE& handle) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    handle = nullptr;
}

// Windows pipes cannot be waited on together the way poll() waits on fds, so
// standard error is read to its end by a thread of its own; otherwise a child
// that fills the standard-error pipe would stall while we wait for output.
struct ErrorDrain {
    HANDLE pipe = nullptr;
    std::thread thread;
    std::string bytes;
    std::size_t cap = 0;
    DWORD failure = ERROR_SUCCESS;

    void run() {
        char chunk[8192];
        while (true) {
            DWORD got = 0;
            if (!::ReadFile(pipe, chunk, sizeof chunk, &got, nullptr)) {
                const DWORD error = ::GetLastError();
                // The child's end closing is the normal end of the stream.
                if (error != ERROR_BROKEN_PIPE) failure = error;
                break;
            }
            // A zero-byte write by the child reads as zero bytes: not the end.
            if (got == 0) continue;
            const std::size_t room = cap - std::min(cap, bytes.size());
            bytes.append(chunk, std::min<std::size_t>(room, got));
        }
        close_handle(pipe);
    }

    void join() {
        if (thread.joinable()) thread.join();
    }
};

// The drain lives on the heap so the object can move while its thread runs;
// the error_ member carries its address in place of a handle.
ErrorDrain* drain_of(std::intptr_t value) { return reinterpret_cast<ErrorDrain*>(value); }

struct Pipe {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
};

std::expected<Pipe, std::string> make_pipe() {
    // Neither end is inheritable here: the child's end is handed over
    // explicitly, so children started at the same time on other threads
    // never hold each other's pipes open.
    Pipe pipe;
    if (!::CreatePipe(&pipe.read, &pipe.write, nullptr, 0)) return std::unexpected(error_text(::GetLastError()));
    return pipe;
}

// Starts the child with exactly these handles inherited.
std::expected<PROCESS_INFORMATION, DWORD> create_process(const std::wstring& program, std::wstring& line,
                                                        HANDLE output, HANDLE error) {
    for (HANDLE handle : {output, error}) {
        if (!::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
            return std::unexpected(::GetLastError());
        }
    }
    HANDLE inherited[] = {output, error};

    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return std::unexpected(::GetLastError());
    struct ListGuard {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~ListGuard() { ::DeleteProcThreadAttributeList(list); }
    } guard{attributes};
    if (!::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited,
                                     nullptr, nullptr)) {
        return std::unexpected(::GetLastError());
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    // Standard input is not redirected: the child sees whatever we have.
    startup.StartupInfo.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.StartupInfo.hStdOutput = output;
    startup.StartupInfo.hStdError = error;

    PROCESS_INFORMATION info{};
    // The program is named explicitly so that nothing is searched for it; the
    // current directory and environment are inherited unchanged.
    const BOOL started = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                          CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT |
                                              EXTENDED_STARTUPINFO_PRESENT,
                                          nullptr, nullptr, &startup.StartupInfo, &info);
    if (!started) return std::unexpected(::GetLastError());
    return info;
}

}  // namespace

std::expected<ChildProcess, std::string> ChildProcess::start(const std::filesystem::path& program,
                                                             const std::vector<std::string>& arguments) {
    auto output = make_pipe();
    if (!output) return std::unexpected(output.error());
    auto error = make_pipe();
    if (!error) {
        close_handle(output->read);
        close_handle(output->write);
        return std::unexpected(error.error());
    }

    std::vector<std::wstring> wide_arguments;
    wide_arguments.reserve(arguments.size());
    for (const auto& argument : arguments) wide_arguments.push_back(to_utf16(argument));
    const std::wstring program_text = program.native();
    std::wstring line = windows::command_line(program_text, wide_arguments);

    auto info = create_process(program_text, line, output->write, error->write);
    // Our copies of the child's ends must go, or the pipes never report their end.
    close_handle(output->write);
    close_handle(error->write);
    if (!info) {
        close_handle(output->read);
        close_handle(error->read);
        return std::unexpected(error_text(info.error()));
    }
    ::CloseHandle(info->hThread);

    auto drain = std::make_unique<ErrorDrain>();
    drain->pipe = error->read;
    drain->cap = error_output_cap;
    ErrorDrain* raw = drain.get();
    drain->thread = std::thread([raw] { raw->run(); });
    return ChildProcess(as_value(info->hProcess), as_value(output->read), reinterpret_cast<std::intptr_t>(drain.release()));
}

ChildProcess::ChildProcess(std::intptr_t process, std::intptr_t output, std::intptr_t error)
    : process_(process), output_(output), error_(error) {}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : process_(std::exchange(other.process_, closed)),
      output_(std::exchange(other.output_, closed)),
      error_(std::exchange(other.error_, closed)),
      waited_(std::exchange(other.waited_, true)),
      error_output_(std::move(other.error_output_)) {}

ChildProcess::~ChildProcess() {
    if (output_ != closed) ::CloseHandle(as_handle(output_));
    if (process_ != closed && !waited_) ::TerminateProcess(as_handle(process_), 1);
    if (error_ != closed) {
        // The child is gone, so its end of standard error is closed and the drain ends.
        std::unique_ptr<ErrorDrain> drain(drain_of(error_));
        drain->join();
    }
    if (process_ != closed) ::CloseHandle(as_handle(process_));
}

void ChildProcess::keep_error_output(std::span<const char> bytes) {
    const std::size_t room = error_output_cap - std::min(error_output_cap, error_output_.size());
    error_output_.append(bytes.data(), std::min(room, bytes.size()));
}

std::expected<void, std::string> ChildProcess::read_error_once() {
    if (error_ == closed) return {};
    std::unique_ptr<ErrorDrain> drain(drain_of(std::exchange(error_, closed)));
    drain->join();
    keep_error_output(drain->bytes);
    if (drain->failure != ERROR_SUCCESS) return std::unexpected(error_text(drain->failure));
    return {};
}

std::expected<std::size_t, std::string> ChildProcess::read_output(std::span<char> buffer) {
    if (output_ == closed) return 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), MAXDWORD));
    if (wanted == 0) return 0;
    DWORD got = 0;
    // A zero-byte write by the child reads as zero bytes; only a broken pipe
    // is the end of the stream.
    while (got == 0) {
        if (!::ReadFile(as_handle(output_), buffer.data(), wanted, &got, nullptr)) {
            const DWORD error = ::GetLastError();
            if (error != ERROR_BROKEN_PIPE) return std::unexpected(error_text(error));
            ::CloseHandle(as_handle(output_));
            output_ = closed;
            return 0;
        }
    }
    return static_cast<std::size_t>(got);
}

std::expected<int, std::string> ChildProcess::wait() {
    if (auto drained = read_error_once(); !drained) return std::unexpected(drained.error());
    if (::WaitForSingleObject(as_handle(process_), INFINITE) == WAIT_FAILED) {
        return std::unexpected(error_text(::GetLastError()));
    }
    DWORD code = 0;
    if (!::GetExitCodeProcess(as_handle(process_), &code)) return std::unexpected(error_text(::GetLastError()));
    waited_ = true;
    // Exit codes are unsigned 32-bit on Windows; NTSTATUS crash codes come out negative.
    return static_cast<int>(code);
}

}  // namespace oriel::platform
