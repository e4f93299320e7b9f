#include "platform/process.hpp"

#include "platform/child_registry.hpp"
#include "platform/owned.hpp"
#include "platform/utf16.hpp"
#include "platform/windows/child_calls.hpp"
#include "platform/windows/command_line.hpp"
#include "platform/windows/owned_handle.hpp"
#include "platform/windows/pseudo_console.hpp"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <utility>

namespace oriel::platform {

namespace {

using windows::child_calls;
using windows::error_of;
using windows::OwnedHandle;
using windows::to_utf16;
using Clock = std::chrono::steady_clock;

// Anonymous pipes cannot be waited on together with the process the way
// poll() waits on descriptors; while neither pipe holds anything, the child's
// exit is waited for this long before the pipes are looked at again.
constexpr DWORD idle_wait_ms = 10;

// pseudo_console_attribute, which headers for Windows before 10 lack.
constexpr DWORD_PTR pseudo_console_attribute = 0x00020016;

struct Pipe {
    OwnedHandle read;
    OwnedHandle write;
};

Result<Pipe> make_pipe() {
    // Neither end is inheritable here: the child's end is handed over
    // explicitly, so children started at the same time on other threads
    // never hold each other's pipes open.
    HANDLE read = nullptr, write = nullptr;
    if (!::CreatePipe(&read, &write, nullptr, 0)) return fail(error_of(::GetLastError()));
    return Pipe{OwnedHandle(read), OwnedHandle(write)};
}

// What is already in a pipe, readable without waiting; nullopt once the
// writing end has closed and nothing is left.
std::optional<DWORD> buffered(const OwnedHandle& pipe) {
    DWORD available = 0;
    if (!::PeekNamedPipe(pipe.get(), nullptr, 0, nullptr, &available, nullptr)) return std::nullopt;
    return available;
}

// A job object that kills every process in it once its last handle closes:
// when we exit, however we exit, the tool goes with us.
std::expected<OwnedHandle, DWORD> make_job() {
    OwnedHandle job(::CreateJobObjectW(nullptr, nullptr));
    if (!job) return std::unexpected(::GetLastError());
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        return std::unexpected(::GetLastError());
    }
    return job;
}

struct AttributeListKind {
    using Value = LPPROC_THREAD_ATTRIBUTE_LIST;
    static constexpr Value empty = nullptr;
    static bool is_open(Value list) { return list != nullptr; }
    static void close(Value list) { ::DeleteProcThreadAttributeList(list); }
};

struct Started {
    OwnedHandle process;
    OwnedHandle thread;
};

// The child's standard streams: standard error is null when the child is
// attached to a pseudo console, which then stands in for it.
struct ChildEnds {
    HANDLE input = nullptr;
    HANDLE output = nullptr;
    HANDLE error = nullptr;
    void* console = nullptr;
};

// Starts the child suspended with exactly these handles inherited.
std::expected<Started, DWORD> create_process(const std::wstring& program, std::wstring& line, const ChildEnds& ends) {
    std::vector<HANDLE> inherited = {ends.input, ends.output};
    if (ends.error != nullptr) inherited.push_back(ends.error);
    for (HANDLE handle : inherited) {
        if (!::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
            return std::unexpected(::GetLastError());
        }
    }

    const DWORD attribute_count = ends.console != nullptr ? 2 : 1;
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, attribute_count, 0, &size);
    std::vector<unsigned char> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!::InitializeProcThreadAttributeList(attributes, attribute_count, 0, &size)) {
        return std::unexpected(::GetLastError());
    }
    const Owned<AttributeListKind> list(attributes);
    if (!::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                     inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
        return std::unexpected(::GetLastError());
    }
    if (ends.console != nullptr && !::UpdateProcThreadAttribute(attributes, 0, pseudo_console_attribute, ends.console,
                                                                sizeof ends.console, nullptr, nullptr)) {
        return std::unexpected(::GetLastError());
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = ends.input;
    startup.StartupInfo.hStdOutput = ends.output;
    startup.StartupInfo.hStdError = ends.error;
    startup.lpAttributeList = attributes;

    PROCESS_INFORMATION info{};
    // The program is named explicitly so that nothing is searched for it; the
    // current directory and environment are inherited unchanged. Suspended
    // until it is in its job, so that nothing it starts can escape the job.
    // A pseudo console has no window; without one the child gets none either.
    const DWORD window = ends.console != nullptr ? 0 : CREATE_NO_WINDOW;
    const BOOL started =
        ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                         window | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED, nullptr,
                         nullptr, &startup.StartupInfo, &info);
    if (!started) return std::unexpected(::GetLastError());
    return Started{OwnedHandle(info.hProcess), OwnedHandle(info.hThread)};
}

}  // namespace

struct ChildProcess::State final : detail::RunningChild {
    OwnedHandle process;
    OwnedHandle job;
    OwnedHandle output;
    // A pipe, or what the pseudo console renders of standard error.
    OwnedHandle error;
    std::optional<windows::PseudoConsole> console;

    // Guards ending the job against closing its handle.
    std::mutex job_mutex;
    bool exited = false;

    explicit State(ChildOptions& options) : RunningChild(std::move(options.on_error_output)) {}

    // A console-less tool has no polite request to end: the job, with
    // everything the tool started, is ended at once.
    void ask_to_end() override {
        std::lock_guard lock(job_mutex);
        if (job) ::TerminateJobObject(job.get(), 1);
    }

    // Takes whatever standard error holds now; returns how much it took.
    Result<std::size_t> drain_error() {
        std::size_t taken = 0;
        while (error) {
            const auto available = buffered(error);
            if (!available) {
                error.reset();
                break;
            }
            if (*available == 0) break;
            char chunk[8192];
            DWORD got = 0;
            if (!child_calls().read_file(error.get(), chunk, std::min<DWORD>(*available, sizeof chunk), &got,
                                         nullptr)) {
                const DWORD failure = ::GetLastError();
                error.reset();
                if (failure != ERROR_BROKEN_PIPE) return fail(error_of(failure));
                break;
            }
            take_error_output(std::string_view(chunk, got));
            taken += got;
        }
        return taken;
    }

    // A pseudo console renders what was written to it a moment later, and
    // its pipe outlives the child: after the exit it is read until it has
    // been quiet for a while, then the console is closed.
    Result<void> drain_console() {
        constexpr auto quiet = std::chrono::milliseconds(100);
        const auto give_up = Clock::now() + stop_grace;
        auto last_heard = Clock::now();
        while (error && Clock::now() < give_up && Clock::now() - last_heard < quiet) {
            auto taken = drain_error();
            if (!taken) return fail(std::move(taken.error()));
            if (*taken > 0) last_heard = Clock::now();
            ::Sleep(idle_wait_ms);
        }
        error.reset();
        console.reset();
        return {};
    }

    // Waits a little for the child's exit; on it, takes what standard error holds.
    Result<void> idle() {
        const DWORD waited = ::WaitForSingleObject(process.get(), idle_wait_ms);
        if (waited == WAIT_FAILED) return fail(error_of(::GetLastError()));
        if (waited != WAIT_OBJECT_0) return {};
        exited = true;
        if (console) return drain_console();
        auto drained = drain_error();
        error.reset();
        if (!drained) return fail(std::move(drained.error()));
        return {};
    }

    ~State() {
        leave();
        {
            std::lock_guard lock(job_mutex);
            // Closing the last handle of the job kills whatever is still in it.
            job.reset();
        }
        // The console's reader before the console: see open_pseudo_console().
        error.reset();
        console.reset();
    }
};

Result<ChildProcess> ChildProcess::start(const std::filesystem::path& program,
                                         const std::vector<std::string>& arguments, std::stop_token stop,
                                         ChildOptions options) {
    auto state = std::make_unique<State>(options);
    auto output = make_pipe();
    if (!output) return fail(std::move(output.error()));
    state->output = std::move(output->read);
    // The child's ends: ours are closed once it has them, or the pipes never
    // report their end.
    const OwnedHandle child_output = std::move(output->write);
    OwnedHandle child_error;
    // Where the system has no pseudo console, standard error stays a pipe: the
    // tool's progress bar is not drawn, its percentages on standard output
    // still count.
    if (options.error_on_terminal) state->console = windows::open_pseudo_console();
    if (state->console) {
        state->error = std::move(state->console->output);
    } else {
        auto error = make_pipe();
        if (!error) return fail(std::move(error.error()));
        state->error = std::move(error->read);
        child_error = std::move(error->write);
    }

    // Our own standard input may be no handle at all (a GUI program has
    // none); the tool gets a valid one that reads as empty.
    SECURITY_ATTRIBUTES plain{sizeof plain, nullptr, FALSE};
    const OwnedHandle child_input(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &plain,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!child_input) return fail(error_of(::GetLastError()));
    auto job = make_job();
    if (!job) return fail(error_of(job.error()));
    state->job = std::move(*job);

    std::vector<std::wstring> wide_arguments;
    wide_arguments.reserve(arguments.size());
    for (const auto& argument : arguments) wide_arguments.push_back(to_utf16(argument));
    const std::wstring program_text = program.native();
    std::wstring line = windows::command_line(program_text, wide_arguments);

    const ChildEnds ends{child_input.get(), child_output.get(), child_error.get(),
                         state->console ? state->console->console.get() : nullptr};
    auto started = create_process(program_text, line, ends);
    if (!started) return fail(error_of(started.error()));
    state->process = std::move(started->process);

    if (!::AssignProcessToJobObject(state->job.get(), state->process.get())) {
        const DWORD failure = ::GetLastError();
        ::TerminateProcess(state->process.get(), 1);
        return fail(error_of(failure));
    }
    // A child left suspended would never exit, and its reader would wait
    // forever; ending the job ends it.
    if (child_calls().resume_thread(started->thread.get()) == static_cast<DWORD>(-1)) {
        return fail(error_of(::GetLastError()));
    }

    if (auto enlisted = state->enlist(std::move(stop)); !enlisted) return fail(std::move(enlisted.error()));
    return ChildProcess(std::move(state));
}

ChildProcess::ChildProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess::~ChildProcess() = default;

std::string ChildProcess::error_output() const { return state_->error_output(); }

Result<std::size_t> ChildProcess::read_output(std::span<char> buffer) {
    auto& s = *state_;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), MAXDWORD));
    while (s.output && wanted > 0) {
        // Standard error first: a child blocked on it would never write more output.
        if (auto drained = s.drain_error(); !drained) return fail(std::move(drained.error()));
        const auto available = buffered(s.output);
        if (available && *available > 0) {
            DWORD got = 0;
            if (!child_calls().read_file(s.output.get(), buffer.data(), std::min(wanted, *available), &got, nullptr)) {
                const DWORD failure = ::GetLastError();
                if (failure != ERROR_BROKEN_PIPE) return fail(error_of(failure));
                break;
            }
            return static_cast<std::size_t>(got);
        }
        // Ended, or the child exited and all it left is read: a process it
        // started may hold the pipe open, and is not waited for.
        if (!available || s.exited) break;
        if (auto idled = s.idle(); !idled) return fail(std::move(idled.error()));
    }
    s.output.reset();
    return 0;
}

Result<ChildExit> ChildProcess::wait() {
    auto& s = *state_;
    while (!s.exited) {
        if (auto drained = s.drain_error(); !drained) return fail(std::move(drained.error()));
        if (auto idled = s.idle(); !idled) return fail(std::move(idled.error()));
    }
    DWORD code = 0;
    if (!::GetExitCodeProcess(s.process.get(), &code)) return fail(error_of(::GetLastError()));
    s.leave();
    // Exit codes are unsigned 32-bit on Windows; NTSTATUS crash codes come out negative.
    return ChildExit{static_cast<int>(code), 0, {}};
}

}  // namespace oriel::platform
