#pragma once

// Windows only. Text crosses the Windows API as UTF-16 and lives as UTF-8
// everywhere else; these are the only two doors between the two, for this
// layer and for the Windows shell alike.
#include "error/error.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace oriel::platform::windows {

// Invalid UTF-8 becomes U+FFFD rather than failing.
std::wstring to_utf16(std::string_view utf8);

// Unpaired surrogates become U+FFFD rather than failing.
std::string to_utf8(std::wstring_view utf16);

// A path built from UTF-8 text, never through the ANSI code page.
std::filesystem::path path_from_utf8(std::string_view utf8);

// The system's description of a Win32 error code, as one UTF-8 line.
std::string error_text(unsigned long code);

// A failed call as an error with that text: a missing path is not found, a
// file or device in use busy, anything else the system's.
Error error_of(unsigned long code);

}  // namespace oriel::platform::windows
