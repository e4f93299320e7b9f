#pragma once

#include <string>

#ifdef _WIN32
#include "platform/utf16.hpp"
#include "platform/windows/wine.hpp"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace oriel::testing {

#ifdef _WIN32
using platform::windows::running_under_wine;
#endif

// The system's text when the program to start is a folder. Windows refuses
// with ERROR_ACCESS_DENIED; wine, where these tests run on Linux, answers
// ERROR_INVALID_HANDLE instead.
inline std::string folder_start_error() {
#ifdef _WIN32
    return platform::windows::error_text(running_under_wine() ? ERROR_INVALID_HANDLE : ERROR_ACCESS_DENIED);
#else
    return "Permission denied";
#endif
}

}  // namespace oriel::testing
