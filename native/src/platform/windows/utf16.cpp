#include "platform/utf16.hpp"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <climits>

namespace oriel::platform::windows {

std::wstring to_utf16(std::string_view utf8) {
    if (utf8.empty()) return {};
    // The system call takes its length as an int, so text beyond that range gives an empty result
    // instead of a truncated length.
    if (utf8.size() > INT_MAX) return {};
    const int length = static_cast<int>(utf8.size());
    // With an explicit length no terminating null is counted or written: the two bytes of "é"
    // measure as 1 unit.
    const int units = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), units);
    return wide;
}

std::string to_utf8(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    if (utf16.size() > INT_MAX) return {};
    const int length = static_cast<int>(utf16.size());
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, narrow.data(), bytes, nullptr, nullptr);
    return narrow;
}

std::filesystem::path path_from_utf8(std::string_view utf8) { return std::filesystem::path(to_utf16(utf8)); }

std::string error_text(unsigned long code) {
    wchar_t* buffer = nullptr;
    // The system allocates the text itself and stores its address through the cast pointer. The
    // view below only borrows that memory, so it is converted before LocalFree releases it.
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) return "Windows error " + std::to_string(code);
    std::wstring_view text(buffer, length);
    // The system's messages end in a line break (sometimes after a space).
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
        text.remove_suffix(1);
    }
    std::string result = to_utf8(text);
    ::LocalFree(buffer);
    return result;
}

Error error_of(unsigned long code) {
    ErrorKind kind = ErrorKind::system;
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) kind = ErrorKind::not_found;
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_BUSY) kind = ErrorKind::busy;
    return Error{kind, error_text(code)};
}

}  // namespace oriel::platform::windows
