#include "platform/folder_hold.hpp"

#include "platform/utf16.hpp"
#include "platform/windows/owned_handle.hpp"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <chrono>
#include <thread>
#include <utility>

namespace oriel::platform {

namespace {

// A replacement holds its folder for two renames; this is far longer.
constexpr int shared_attempts = 100;
constexpr auto between_attempts = std::chrono::milliseconds(10);

}  // namespace

// Share modes are the lock: a shared holder does not share deletion, so the
// folder cannot be renamed while it is open; the exclusive holder asks for
// the right to delete, which no shared holder grants.
Result<FolderHold> FolderHold::take(const std::filesystem::path& folder, Mode mode) {
    const DWORD access = mode == Mode::shared ? FILE_LIST_DIRECTORY : DELETE;
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | (mode == Mode::shared ? 0 : FILE_SHARE_DELETE);
    for (int attempt = 0; attempt < shared_attempts; ++attempt) {
        windows::OwnedHandle handle(
            ::CreateFileW(folder.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (handle) return FolderHold(std::move(handle));
        const auto error = ::GetLastError();
        if (error != ERROR_SHARING_VIOLATION) return fail(ErrorKind::system, windows::error_text(error));
        if (mode == Mode::exclusive) return fail(ErrorKind::busy, folder_held_text);
        std::this_thread::sleep_for(between_attempts);
    }
    return fail(ErrorKind::busy, folder_held_text);
}

}  // namespace oriel::platform
