#pragma once

// Stand-ins for the calls through which a child is started and its output
// and end are learnt, playing faults the system does not show on demand.
// Each puts the system's own calls back when it goes.
#include <string>

#ifdef _WIN32
#include "platform/utf16.hpp"
#include "platform/windows/child_calls.hpp"
#else
#include "platform/posix/child_calls.hpp"

#include <cerrno>
#include <cstring>
#endif

namespace oriel::testing {

#ifdef _WIN32
using ChildCalls = platform::windows::ChildCalls;
using platform::windows::child_calls;
#else
using ChildCalls = platform::posix::ChildCalls;
using platform::posix::child_calls;
#endif

class ChildCallsStandIn {
public:
    ChildCallsStandIn(const ChildCallsStandIn&) = delete;
    ChildCallsStandIn& operator=(const ChildCallsStandIn&) = delete;
    ~ChildCallsStandIn() { child_calls() = saved_; }

protected:
    ChildCallsStandIn() = default;

private:
    ChildCalls saved_ = child_calls();
};

// Every read of a child's output fails, from now on.
class FailingReads : public ChildCallsStandIn {
public:
#ifdef _WIN32
    static constexpr DWORD failure = ERROR_NOT_ENOUGH_MEMORY;
    FailingReads() {
        child_calls().read_file = [](HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED) -> BOOL {
            ::SetLastError(failure);
            return FALSE;
        };
    }
    static std::string text() { return platform::windows::error_text(failure); }
#else
    FailingReads() {
        child_calls().read = [](int, void*, size_t) -> ssize_t {
            errno = EIO;
            return -1;
        };
    }
    static std::string text() { return std::strerror(EIO); }
#endif
};

#ifdef _WIN32
// The suspended child cannot be resumed.
class FailingResume : public ChildCallsStandIn {
public:
    static constexpr DWORD failure = ERROR_ACCESS_DENIED;
    FailingResume() {
        child_calls().resume_thread = [](HANDLE) -> DWORD {
            ::SetLastError(failure);
            return static_cast<DWORD>(-1);
        };
    }
};
#else
// No child seems to exit, as one stuck in the kernel does not, even after
// SIGKILL: the kernel has no exit descriptor to offer and never reports it.
class ExitNeverSeen : public ChildCallsStandIn {
public:
    ExitNeverSeen() {
        child_calls().has_exited = [](pid_t) { return false; };
        child_calls().open_exit_descriptor = [](pid_t) { return -1; };
    }
};
#endif

}  // namespace oriel::testing
