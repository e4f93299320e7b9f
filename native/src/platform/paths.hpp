#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace oriel::platform {

// A path as text for people and for other programs: UTF-8, with U+FFFD in
// place of whatever does not decode (POSIX bytes, unpaired UTF-16 surrogates).
std::string path_text(const std::filesystem::path& path);

// A path from UTF-8 text; a plain std::string would be read in the ANSI code
// page on Windows.
std::filesystem::path path_from_text(std::string_view utf8);

// What the file names of programs end with here.
#ifdef _WIN32
inline constexpr std::string_view program_suffix = ".exe";
#else
inline constexpr std::string_view program_suffix;
#endif

// The running executable's full path, when the system can tell it.
std::optional<std::filesystem::path> executable_path();

// The folder that holds the running executable, which is also where the
// application keeps its resources.
inline std::optional<std::filesystem::path> executable_dir() {
    auto exe = executable_path();
    if (!exe || !exe->has_parent_path()) return std::nullopt;
    return exe->parent_path();
}

// The user's profile folder, when the system can tell it.
std::optional<std::filesystem::path> profile_dir();

// The variables that drive a search-path lookup; PATHEXT only counts on Windows.
struct SearchPathVariables {
    std::optional<std::string> path;
    std::optional<std::string> pathext;

    static SearchPathVariables from_environment();
};

// The first executable file for `name` in the folders of the search path, in order.
std::optional<std::filesystem::path> find_on_search_path(std::string_view name,
                                                         const SearchPathVariables& search = SearchPathVariables::from_environment());

}  // namespace oriel::platform
