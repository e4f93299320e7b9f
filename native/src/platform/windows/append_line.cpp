#include <windows.h>

#include "platform/append_line.hpp"
#include "platform/utf16.hpp"
#include "platform/windows/owned_handle.hpp"

#include <atomic>

namespace oriel::platform {

namespace {

std::unexpected<Error> failure(DWORD error) { return fail(windows::error_of(error)); }

bool write_all(const windows::OwnedHandle& file, std::string_view text) {
    DWORD written = 0;
    return WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

// FILE_APPEND_DATA without FILE_WRITE_DATA: every write lands at the end.
// FILE_READ_DATA only so that the file can be locked around a write.
windows::OwnedHandle open_for_append(const std::filesystem::path& path) {
    return windows::OwnedHandle(CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_DATA,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// The file with its header, made aside and moved into place; the move fails
// when another writer created it first, which is as good.
Result<void> create_with_header(const std::filesystem::path& path, std::string_view header) {
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    // Each try its own aside name: threads of one process share the process id.
    static std::atomic<unsigned> tries{0};
    auto aside = path;
    // std::to_wstring would bring the C library's wide printf (20 KB).
    aside += windows::to_utf16(".new." + std::to_string(GetCurrentProcessId()) + '.' + std::to_string(tries++));
    windows::OwnedHandle file(
        CreateFileW(aside.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return failure(GetLastError());
    const bool written = write_all(file, header);
    const DWORD error = GetLastError();
    file.reset();
    if (!written) {
        DeleteFileW(aside.c_str());
        return failure(error);
    }
    const bool moved = MoveFileExW(aside.c_str(), path.c_str(), 0);
    const DWORD move_error = GetLastError();
    DeleteFileW(aside.c_str());
    if (!moved && move_error != ERROR_ALREADY_EXISTS && move_error != ERROR_FILE_EXISTS) return failure(move_error);
    return {};
}

}  // namespace

Result<void> append_line(const std::filesystem::path& path, std::string_view header, std::string_view line) {
    auto file = open_for_append(path);
    if (!file && (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND)) {
        if (auto created = create_with_header(path, header); !created) return created;
        file = open_for_append(path);
    }
    if (!file) return failure(GetLastError());
    // Each line as one piece among writers of every process: wine's appends
    // are a seek and a write, which two writers at once can interleave.
    OVERLAPPED whole{};
    if (!LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) return failure(GetLastError());
    const bool written = write_all(file, line);
    const DWORD error = GetLastError();
    UnlockFileEx(file.get(), 0, MAXDWORD, MAXDWORD, &whole);
    if (!written) return failure(error);
    return {};
}

}  // namespace oriel::platform
