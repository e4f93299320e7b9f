#include "platform/process.hpp"

#include "platform/child_registry.hpp"
#include "platform/kept_output.hpp"
#include "platform/windows/command_line.hpp"
#include "platform/windows/utf16.hpp"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace oriel::platform {

namespace {

using windows::error_text;
using windows::to_utf16;

// Anonymous pipes cannot be waited on together with the process the way
// poll() waits on descriptors; while neither pipe holds anything, the child's
// exit is waited for this long before the pipes are looked at again.
constexpr DWORD idle_wait_ms = 10;

void close_handle(HANDLE& handle) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    handle = nullptr;
}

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

// What is already in a pipe, readable without waiting; nullopt once the
// writing end has closed and nothing is left.
std::optional<DWORD> buffered(HANDLE pipe) {
    DWORD available = 0;
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return std::nullopt;
    return available;
}

// A job object that kills every process in it once its last handle closes:
// when we exit, however we exit, the tool goes with us.
std::expected<HANDLE, DWORD> make_job() {
    HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) return std::unexpected(::GetLastError());
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        const DWORD failure = ::GetLastError();
        ::CloseHandle(job);
        return std::unexpected(failure);
    }
    return job;
}

// Starts the child suspended with exactly these handles inherited.
std::expected<PROCESS_INFORMATION, DWORD> create_process(const std::wstring& program, std::wstring& line, HANDLE input,
                                                         HANDLE output, HANDLE error) {
    for (HANDLE handle : {input, output, error}) {
        if (!::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
            return std::unexpected(::GetLastError());
        }
    }
    HANDLE inherited[] = {input, output, error};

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
    startup.StartupInfo.hStdInput = input;
    startup.StartupInfo.hStdOutput = output;
    startup.StartupInfo.hStdError = error;

    PROCESS_INFORMATION info{};
    // The program is named explicitly so that nothing is searched for it; the
    // current directory and environment are inherited unchanged. Suspended
    // until it is in its job, so that nothing it starts can escape the job.
    const BOOL started = ::CreateProcessW(
        program.c_str(), line.data(), nullptr, nullptr, TRUE,
        CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED, nullptr,
        nullptr, &startup.StartupInfo, &info);
    if (!started) return std::unexpected(::GetLastError());
    return info;
}

}  // namespace

struct ChildProcess::State final : detail::StoppableChild {
    HANDLE process = nullptr;
    HANDLE job = nullptr;
    HANDLE output = nullptr;
    HANDLE error = nullptr;

    // Guards ending the job against closing its handle.
    std::mutex job_mutex;
    std::atomic<bool> stop_requested{false};
    bool exited = false;

    KeptOutput errors;
    std::function<void(std::string_view)> on_error_output;
    std::optional<std::stop_callback<std::function<void()>>> on_stop;

    // A console-less tool has no polite request to end: the job, with
    // everything the tool started, is ended at once.
    void request_stop() override {
        if (stop_requested.exchange(true)) return;
        std::lock_guard lock(job_mutex);
        if (job != nullptr) ::TerminateJobObject(job, 1);
    }

    // Takes whatever standard error holds now; false once it has ended.
    std::expected<void, std::string> drain_error() {
        while (error != nullptr) {
            const auto available = buffered(error);
            if (!available) {
                close_handle(error);
                break;
            }
            if (*available == 0) break;
            char chunk[8192];
            DWORD got = 0;
            if (!::ReadFile(error, chunk, std::min<DWORD>(*available, sizeof chunk), &got, nullptr)) {
                const DWORD failure = ::GetLastError();
                close_handle(error);
                if (failure != ERROR_BROKEN_PIPE) return std::unexpected(error_text(failure));
                break;
            }
            const std::string_view piece(chunk, got);
            errors.append(piece);
            if (on_error_output && !piece.empty()) on_error_output(piece);
        }
        return {};
    }

    // Waits a little for the child's exit; on it, takes what standard error holds.
    std::expected<void, std::string> idle() {
        const DWORD waited = ::WaitForSingleObject(process, idle_wait_ms);
        if (waited == WAIT_FAILED) return std::unexpected(error_text(::GetLastError()));
        if (waited == WAIT_OBJECT_0) {
            exited = true;
            auto drained = drain_error();
            close_handle(error);
            return drained;
        }
        return {};
    }

    ~State() {
        on_stop.reset();
        detail::unregister_child(*this);
        {
            std::lock_guard lock(job_mutex);
            // Closing the last handle of the job kills whatever is still in it.
            close_handle(job);
        }
        close_handle(output);
        close_handle(error);
        close_handle(process);
    }
};

std::expected<ChildProcess, std::string> ChildProcess::start(const std::filesystem::path& program,
                                                             const std::vector<std::string>& arguments,
                                                             std::stop_token stop, ChildOptions options) {
    // Standard error stays a pipe here: the tool's progress bar is not drawn,
    // its percentages on standard output still count.
    auto state = std::make_unique<State>();
    state->on_error_output = std::move(options.on_error_output);
    auto output = make_pipe();
    if (!output) return std::unexpected(output.error());
    state->output = output->read;
    auto error = make_pipe();
    if (!error) {
        close_handle(output->write);
        return std::unexpected(error.error());
    }
    state->error = error->read;

    // Our own standard input may be no handle at all (a GUI program has
    // none); the tool gets a valid one that reads as empty.
    SECURITY_ATTRIBUTES plain{sizeof plain, nullptr, FALSE};
    HANDLE input = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &plain, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (input == INVALID_HANDLE_VALUE) {
        const DWORD failure = ::GetLastError();
        close_handle(output->write);
        close_handle(error->write);
        return std::unexpected(error_text(failure));
    }
    auto job = make_job();
    if (!job) {
        ::CloseHandle(input);
        close_handle(output->write);
        close_handle(error->write);
        return std::unexpected(error_text(job.error()));
    }
    state->job = *job;

    std::vector<std::wstring> wide_arguments;
    wide_arguments.reserve(arguments.size());
    for (const auto& argument : arguments) wide_arguments.push_back(to_utf16(argument));
    const std::wstring program_text = program.native();
    std::wstring line = windows::command_line(program_text, wide_arguments);

    auto info = create_process(program_text, line, input, output->write, error->write);
    // Our copies of the child's ends must go, or the pipes never report their end.
    ::CloseHandle(input);
    close_handle(output->write);
    close_handle(error->write);
    if (!info) return std::unexpected(error_text(info.error()));
    state->process = info->hProcess;

    if (!::AssignProcessToJobObject(state->job, info->hProcess)) {
        const DWORD failure = ::GetLastError();
        ::TerminateProcess(info->hProcess, 1);
        ::CloseHandle(info->hThread);
        return std::unexpected(error_text(failure));
    }
    // A child left suspended would never exit, and its reader would wait forever.
    if (::ResumeThread(info->hThread) == static_cast<DWORD>(-1)) {
        const DWORD failure = ::GetLastError();
        ::TerminateProcess(info->hProcess, 1);
        ::CloseHandle(info->hThread);
        return std::unexpected(error_text(failure));
    }
    ::CloseHandle(info->hThread);

    if (!detail::register_child(*state)) return std::unexpected("the program is ending");
    if (stop.stop_possible()) {
        State* raw = state.get();
        state->on_stop.emplace(std::move(stop), [raw] { raw->request_stop(); });
    }
    return ChildProcess(std::move(state));
}

ChildProcess::ChildProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess::~ChildProcess() = default;

std::string ChildProcess::error_output() const { return state_->errors.text(); }

std::expected<std::size_t, std::string> ChildProcess::read_output(std::span<char> buffer) {
    auto& s = *state_;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), MAXDWORD));
    while (s.output != nullptr && wanted > 0) {
        // Standard error first: a child blocked on it would never write more output.
        if (auto drained = s.drain_error(); !drained) return std::unexpected(drained.error());
        const auto available = buffered(s.output);
        if (available && *available > 0) {
            DWORD got = 0;
            if (!::ReadFile(s.output, buffer.data(), std::min(wanted, *available), &got, nullptr)) {
                const DWORD failure = ::GetLastError();
                if (failure != ERROR_BROKEN_PIPE) return std::unexpected(error_text(failure));
                break;
            }
            return static_cast<std::size_t>(got);
        }
        // Ended, or the child exited and all it left is read: a process it
        // started may hold the pipe open, and is not waited for.
        if (!available || s.exited) break;
        if (auto idled = s.idle(); !idled) return std::unexpected(idled.error());
    }
    close_handle(s.output);
    return 0;
}

std::expected<ChildExit, std::string> ChildProcess::wait() {
    auto& s = *state_;
    while (!s.exited) {
        if (auto drained = s.drain_error(); !drained) return std::unexpected(drained.error());
        if (auto idled = s.idle(); !idled) return std::unexpected(idled.error());
    }
    DWORD code = 0;
    if (!::GetExitCodeProcess(s.process, &code)) return std::unexpected(error_text(::GetLastError()));
    detail::unregister_child(s);
    // Exit codes are unsigned 32-bit on Windows; NTSTATUS crash codes come out negative.
    return ChildExit{static_cast<int>(code), 0, {}};
}

}  // namespace oriel::platform
