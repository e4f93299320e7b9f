#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace oriel::platform::windows {

// Quotes one argument so that the C runtime's parser (and CommandLineToArgvW)
// gives it back unchanged: spaces, tabs, quotes and the backslashes before
// them are the only characters with a meaning.
std::wstring quote_argument(std::wstring_view argument);

// The whole command line: the program, then each argument, quoted as needed.
std::wstring command_line(std::wstring_view program, const std::vector<std::wstring>& arguments);

}  // namespace oriel::platform::windows
