#include <windows.h>

#include "platform/file_lock.hpp"
#include "platform/utf16.hpp"

namespace oriel::platform {

Result<FileLock> FileLock::acquire(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    windows::OwnedHandle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return fail(windows::error_of(GetLastError()));
    // The whole file's range; the system releases it when the handle closes
    // or the process ends.
    OVERLAPPED whole{};
    if (!LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
        return fail(windows::error_of(GetLastError()));
    }
    return FileLock(std::move(file));
}

}  // namespace oriel::platform
