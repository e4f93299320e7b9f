#pragma once

// Environment variables for tests, with text as UTF-8 on every system.
// Children started afterwards inherit the change: on Windows the C runtime's
// wide calls update the process environment that CreateProcessW passes on,
// and go through UTF-16 rather than the ANSI code page.
#include <cstdlib>
#include <optional>
#include <string>

#ifdef _WIN32
#include "platform/utf16.hpp"
#endif

namespace oriel::testing {

inline std::optional<std::string> get_environment(const std::string& name) {
#ifdef _WIN32
    const wchar_t* value = ::_wgetenv(platform::windows::to_utf16(name).c_str());
    if (value == nullptr) return std::nullopt;
    return platform::windows::to_utf8(value);
#else
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
#endif
}

// On Windows an empty value removes the variable: the system keeps no empty ones.
inline void set_environment(const std::string& name, const std::string& value) {
#ifdef _WIN32
    ::_wputenv_s(platform::windows::to_utf16(name).c_str(), platform::windows::to_utf16(value).c_str());
#else
    ::setenv(name.c_str(), value.c_str(), 1);
#endif
}

inline void unset_environment(const std::string& name) {
#ifdef _WIN32
    ::_wputenv_s(platform::windows::to_utf16(name).c_str(), L"");
#else
    ::unsetenv(name.c_str());
#endif
}

// Sets (or, given nullopt, removes) a variable for its lifetime, then puts
// back what was there before, so that one test's PATH never leaks into the
// next when the whole suite runs in one process.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::string name, const std::optional<std::string>& value)
        : name_(std::move(name)), previous_(get_environment(name_)) {
        assign(value);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() { assign(previous_); }

    void assign(const std::optional<std::string>& value) const {
        if (value) {
            set_environment(name_, *value);
        } else {
            unset_environment(name_);
        }
    }

private:
    std::string name_;
    std::optional<std::string> previous_;
};

}  // namespace oriel::testing
