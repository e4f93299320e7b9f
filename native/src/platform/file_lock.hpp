#pragma once

#include "error/error.hpp"
#include "platform/system_handle.hpp"

#include <filesystem>
#include <utility>

namespace oriel::platform {

// An exclusive lock on a file, shared by every process of the machine, held
// until the owner goes; the system drops it when its holder dies, however it
// dies. flock on POSIX, LockFileEx on Windows.
class FileLock {
public:
    // Waits until the lock is free. The file and its folder are made when
    // missing; the failure is the system's description.
    static Result<FileLock> acquire(const std::filesystem::path& path);

    FileLock(FileLock&& other) noexcept = default;
    FileLock& operator=(FileLock&&) = delete;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock() = default;  // closing the file releases the lock

private:
    explicit FileLock(SystemHandle handle) : handle_(std::move(handle)) {}
    SystemHandle handle_;
};

}  // namespace oriel::platform
