/*
 * Works on the console behind a C stream through its Win32 handle; when the stream goes to a file
 * or pipe, the console calls fail and the caller gets false or no value.
 */
#include "platform/terminal.hpp"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <io.h>

namespace oriel::platform {

namespace {
HANDLE console_of(std::FILE* stream) { return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream))); }
}  // namespace

bool prepare_terminal(std::FILE* stream) {
    DWORD mode = 0;
    const HANDLE console = console_of(stream);
    if (!::GetConsoleMode(console, &mode)) return false;
    return ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

std::optional<std::size_t> terminal_columns(std::FILE* stream) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(console_of(stream), &info)) return std::nullopt;
    // Both edges are inclusive and describe the visible window, not the whole buffer: 0 to 119
    // gives 120 columns.
    return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
}

}  // namespace oriel::platform
