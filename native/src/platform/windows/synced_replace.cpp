#include <windows.h>

#include "platform/synced_replace.hpp"
#include "platform/utf16.hpp"
#include "platform/windows/owned_handle.hpp"

namespace oriel::platform {

Result<void> replace_file_synced(const std::filesystem::path& path, std::string_view content) {
    auto aside = path;
    aside += L".new";
    windows::OwnedHandle file(
        CreateFileW(aside.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return fail(windows::error_of(GetLastError()));
    DWORD written = 0;
    const bool done = WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
                      written == content.size() && FlushFileBuffers(file.get());
    const DWORD error = GetLastError();
    file.reset();
    if (!done) {
        DeleteFileW(aside.c_str());
        return fail(windows::error_of(error));
    }
    // Write-through: the move is on the disk when it returns.
    if (!MoveFileExW(aside.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD move_error = GetLastError();
        DeleteFileW(aside.c_str());
        return fail(windows::error_of(move_error));
    }
    return {};
}

}  // namespace oriel::platform
