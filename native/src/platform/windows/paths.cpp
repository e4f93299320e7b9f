#include "platform/paths.hpp"

#include "platform/utf16.hpp"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <vector>

namespace oriel::platform {

std::string path_text(const std::filesystem::path& path) { return windows::to_utf8(path.native()); }

std::filesystem::path path_from_text(std::string_view utf8) { return windows::path_from_utf8(utf8); }

namespace {

using windows::to_utf16;
using windows::to_utf8;

std::optional<std::string> environment_variable(const wchar_t* name) {
    std::wstring value(256, L'\0');
    while (true) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD needed = ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (needed == 0) {
            // An empty variable is set; only ERROR_ENVVAR_NOT_FOUND means absent.
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        if (needed < value.size()) {
            value.resize(needed);
            return to_utf8(value);
        }
        value.resize(needed);
    }
}

// Splits a ;-separated list; an entry may be quoted to hold a semicolon.
std::vector<std::wstring> split_list(std::wstring_view list) {
    std::vector<std::wstring> entries;
    std::wstring current;
    bool quoted = false;
    for (wchar_t c : list) {
        if (c == L'"') {
            quoted = !quoted;
        } else if (c == L';' && !quoted) {
            entries.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    entries.push_back(std::move(current));
    return entries;
}

bool ends_with_insensitive(std::wstring_view text, std::wstring_view suffix) {
    if (suffix.empty() || text.size() < suffix.size()) return false;
    const auto tail = text.substr(text.size() - suffix.size());
    return ::CompareStringOrdinal(tail.data(), static_cast<int>(tail.size()), suffix.data(),
                                  static_cast<int>(suffix.size()), TRUE) == CSTR_EQUAL;
}

bool is_program_image(std::wstring_view extension) {
    return ::CompareStringOrdinal(extension.data(), static_cast<int>(extension.size()), L".EXE", 4, TRUE) ==
               CSTR_EQUAL ||
           ::CompareStringOrdinal(extension.data(), static_cast<int>(extension.size()), L".COM", 4, TRUE) == CSTR_EQUAL;
}

bool is_file(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

}  // namespace

std::optional<std::filesystem::path> executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    while (true) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::nullopt;
        // A full buffer means the name was cut short: grow and ask again.
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        if (buffer.size() >= 32768) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

bool is_own_directory(const std::filesystem::path& path, std::error_code& error) {
    error.clear();
    // MinGW's symlink_status is stat(), which follows junctions and links.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        error.assign(static_cast<int>(::GetLastError()), std::system_category());
        return false;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

std::optional<std::filesystem::path> profile_dir() {
    PWSTR folder = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &folder);
    std::optional<std::filesystem::path> path;
    if (SUCCEEDED(result) && folder != nullptr && folder[0] != L'\0') path = std::filesystem::path(folder);
    // Freed even on failure, as the known-folder service asks.
    ::CoTaskMemFree(folder);
    return path;
}

std::filesystem::path resource_dir_for(const std::filesystem::path& program_dir) { return program_dir; }

std::optional<std::filesystem::path> user_data_dir() { return std::nullopt; }

std::optional<std::filesystem::path> user_state_dir() {
    PWSTR folder = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder);
    std::optional<std::filesystem::path> path;
    if (SUCCEEDED(result) && folder != nullptr && folder[0] != L'\0')
        path = std::filesystem::path(folder) / L"oriel-flint";
    ::CoTaskMemFree(folder);
    return path;
}

SearchPathVariables SearchPathVariables::from_environment() {
    return {environment_variable(L"PATH"), environment_variable(L"PATHEXT")};
}

std::optional<std::filesystem::path> find_on_search_path(std::string_view name, const SearchPathVariables& search) {
    if (!search.path) return std::nullopt;
    const std::wstring wide_name = to_utf16(name);

    // Without PATHEXT, the extensions the command interpreter assumes. Only
    // program images count: a .bat or .cmd runs through cmd.exe, which reads
    // its command line by rules of its own, where no quoting neutralises & | ^
    // or %...%, so an argument could run commands. Such a file is passed over
    // as if it were absent.
    std::vector<std::wstring> extensions;
    for (auto& extension : split_list(search.pathext ? to_utf16(*search.pathext) : L".COM;.EXE;.BAT;.CMD")) {
        if (is_program_image(extension)) extensions.push_back(std::move(extension));
    }
    // A name that already carries one of the extensions is also tried as it is.
    bool has_extension = false;
    for (const auto& extension : extensions)
        has_extension = has_extension || ends_with_insensitive(wide_name, extension);

    for (const auto& folder : split_list(to_utf16(*search.path))) {
        // An empty entry would mean the current directory, which must not get
        // to supply the tool by accident.
        if (folder.empty()) continue;
        const std::filesystem::path base(folder);
        if (has_extension && is_file(base / wide_name)) return base / wide_name;
        for (const auto& extension : extensions) {
            auto candidate = base / (wide_name + extension);
            if (is_file(candidate)) return candidate;
        }
    }
    return std::nullopt;
}

}  // namespace oriel::platform
