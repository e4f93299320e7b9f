/*
 * Turns strings and result codes that come from COM into the program's own strings.
 */
#include "shell/windows/com.hpp"

#include "platform/utf16.hpp"

#include <objbase.h>

#include <cstdio>

namespace oriel::shell::windows {

std::wstring take_co_string(LPWSTR text) {
    std::wstring copy = text ? text : L"";
    ::CoTaskMemFree(text);
    return copy;
}

std::string hresult_text(HRESULT result) {
    char code[16];
    // Eight padded digits: "0x80070002" needs 11 of the 16 bytes, terminator included.
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    return platform::windows::error_text(static_cast<unsigned long>(result)) + " (" + code + ")";
}

}  // namespace oriel::shell::windows
