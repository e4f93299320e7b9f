#include "platform/port_lock.hpp"

#include "platform/digest.hpp"
#include "platform/utf16.hpp"
#include "platform/windows/owned_handle.hpp"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace oriel::platform {

namespace {

// COM3, com3 and \\.\COM3 open the same device.
std::string device_name(std::string_view port) {
    std::string name(port);
    if (name.starts_with("\\\\.\\")) name.erase(0, 4);
    for (char& c : name) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return name;
}

// A mutex counts its owner thread's waits instead of refusing them, so a port
// this process holds is refused here first, whichever thread asks.
class HeldHere {
public:
    bool take(const std::wstring& name) {
        std::lock_guard lock(mutex_);
        return names_.insert(name).second;
    }
    void note(HANDLE handle, const std::wstring& name) {
        std::lock_guard lock(mutex_);
        handles_[handle] = name;
    }
    void drop(const std::wstring& name) {
        std::lock_guard lock(mutex_);
        names_.erase(name);
    }
    void release(HANDLE handle) {
        std::lock_guard lock(mutex_);
        if (auto found = handles_.find(handle); found != handles_.end()) {
            names_.erase(found->second);
            handles_.erase(found);
        }
    }

private:
    std::mutex mutex_;
    std::set<std::wstring> names_;
    std::map<HANDLE, std::wstring> handles_;
};

HeldHere& held_here() {
    static HeldHere held;
    return held;
}

}  // namespace

std::string port_lock_name(std::string_view port) {
    // Local\ is the user's session, where every window and console program of theirs runs.
    return "Local\\oriel-flint-port." + sha256_hex(device_name(port));
}

Result<PortLock> PortLock::acquire(std::string_view port) {
    const std::wstring name = windows::to_utf16(port_lock_name(port));
    if (!held_here().take(name)) return fail(ErrorKind::busy, port_held_text);
    windows::OwnedHandle mutex(::CreateMutexW(nullptr, FALSE, name.c_str()));
    if (!mutex) {
        const auto error = ::GetLastError();
        held_here().drop(name);
        return fail(ErrorKind::system, windows::error_text(error));
    }
    // A holder that died leaves the mutex abandoned: that is a free port.
    switch (::WaitForSingleObject(mutex.get(), 0)) {
        case WAIT_OBJECT_0:
        case WAIT_ABANDONED: held_here().note(mutex.get(), name); return PortLock(std::move(mutex));
        case WAIT_TIMEOUT:
            mutex.reset();
            held_here().drop(name);
            return fail(ErrorKind::busy, port_held_text);
        default: {
            const auto error = ::GetLastError();
            mutex.reset();
            held_here().drop(name);
            return fail(ErrorKind::system, windows::error_text(error));
        }
    }
}

PortLock::~PortLock() {
    if (!handle_) return;
    ::ReleaseMutex(handle_.get());
    // Out of the table while the handle is still open: once closed, its value
    // may come back from another thread's CreateMutexW for another port.
    held_here().release(handle_.get());
    handle_.reset();
}

}  // namespace oriel::platform
