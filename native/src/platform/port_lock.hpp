#pragma once

#include "error/error.hpp"
#include "platform/system_handle.hpp"

#include <string>
#include <string_view>
#include <utility>

namespace oriel::platform {

// Holds a serial port for one job. Every job of every oriel-flint process takes
// it before its tool runs, so two writers never meet on one device. The
// system drops the lock when its holder dies, so a crash never leaves a port
// held: flock on a file named after the port on POSIX, a named mutex on
// Windows.
// The text of a busy refusal; a job words it with the port.
inline constexpr const char* port_held_text = "held by another job";

class PortLock {
public:
    // Never waits: a held port is refused at once, as busy; any other
    // refusal says why the lock could not be taken.
    static Result<PortLock> acquire(std::string_view port);

    PortLock(PortLock&& other) noexcept = default;
    PortLock& operator=(PortLock&&) = delete;
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;
    // Releases the port. On Windows this must run on the thread that acquired it.
    ~PortLock();

private:
    explicit PortLock(SystemHandle handle) : handle_(std::move(handle)) {}
    SystemHandle handle_;  // the lock file's descriptor on POSIX, the mutex on Windows
};

// The name of the lock that stands for `port`: on POSIX the lock file's
// path, on Windows the mutex's name. Spellings of one path (/dev/./ttyUSB0,
// /dev//ttyUSB0, a trailing slash) are one port. On POSIX a character device
// is known by its device number, so every node and link of one device shares
// a lock; any other name by a SHA-256 digest of it, so no crafted name can
// meet another port's.
std::string port_lock_name(std::string_view port);

}  // namespace oriel::platform
