/*
 * Rebuilds the arguments as UTF-8 from the process's UTF-16 command line, since argv has been
 * through the ANSI code page.
 */
#include "platform/arguments.hpp"

#include "platform/utf16.hpp"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

namespace oriel::platform {

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    // argv serves only when the split fails.
    if (wide == nullptr) return {argv, argv + argc};
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(windows::to_utf8(wide[i]));
    ::LocalFree(wide);
    return arguments;
}

}  // namespace oriel::platform
