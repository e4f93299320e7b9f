/*
 * Exchanges two folders by three renames through a temporary name next to `from`, and can put the
 * old folder back if that was interrupted.
 */
#include "platform/folder_swap.hpp"

#include "platform/utf16.hpp"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace oriel::platform {

namespace {

// Without the replace flag, an existing `to` makes the rename fail.
bool move(const std::filesystem::path& from, const std::filesystem::path& to) {
    return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace

Result<void> swap_folders(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::filesystem::path swap = from;
    swap += folder_swap_suffix;
    if (!move(to, swap)) return fail(windows::error_of(::GetLastError()));
    if (!move(from, to)) {
        // Read before the move back, which may overwrite the thread's last error.
        const auto error = ::GetLastError();
        move(swap, to);
        return fail(windows::error_of(error));
    }
    // Only a name is left to change: a stop here leaves both versions whole.
    if (!move(swap, from)) return fail(windows::error_of(::GetLastError()));
    return {};
}

void finish_folder_swap(const std::filesystem::path& swap, const std::filesystem::path& to) {
    std::error_code error;
    // If the existence check itself fails, nothing is moved.
    if (!std::filesystem::exists(to, error) && !error) move(swap, to);
}

}  // namespace oriel::platform
