#pragma once

#include "support/start_failure.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#ifdef _WIN32
#include <winioctl.h>

#include <cstring>
#include <string>
#include <vector>
#endif

namespace oriel::testing {

namespace fs = std::filesystem;

#ifdef _WIN32
namespace detail {

// A junction: a mount-point reparse point on an empty folder, which any user
// may make (a directory symbolic link takes a privilege).
inline bool make_junction(const fs::path& target, const fs::path& link) {
    fs::create_directory(link);
    const HANDLE folder = ::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return false;
    const std::wstring substitute = L"\\??\\" + fs::absolute(target).wstring();
    const std::wstring print = fs::absolute(target).wstring();
    const auto substitute_bytes = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
    const auto print_bytes = static_cast<WORD>(print.size() * sizeof(wchar_t));
    // REPARSE_DATA_BUFFER's mount-point form: its header, four offsets and
    // lengths, then both names, each with its terminator.
    const WORD data_bytes = static_cast<WORD>(8 + substitute_bytes + 2 + print_bytes + 2);
    std::vector<unsigned char> buffer(8 + data_bytes);
    auto put = [&](std::size_t at, auto value) { std::memcpy(buffer.data() + at, &value, sizeof value); };
    put(0, static_cast<DWORD>(IO_REPARSE_TAG_MOUNT_POINT));
    put(4, data_bytes);
    put(8, static_cast<WORD>(0));
    put(10, substitute_bytes);
    put(12, static_cast<WORD>(substitute_bytes + 2));
    put(14, print_bytes);
    std::memcpy(buffer.data() + 16, substitute.c_str(), substitute_bytes + 2);
    std::memcpy(buffer.data() + 16 + substitute_bytes + 2, print.c_str(), print_bytes + 2);
    DWORD returned = 0;
    const BOOL set = ::DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(),
                                       static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
    ::CloseHandle(folder);
    if (!set) fs::remove(link);
    return set != FALSE;
}

// wine (8) cannot make a reparse point, but it shows the host's symbolic link
// to a folder as one: the host's ln makes it.
inline bool make_host_link(const fs::path& target, const fs::path& link) {
    using UnixName = char*(CDECL*)(LPCWSTR);
    using DosName = WCHAR*(CDECL*)(const char*);
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    auto unix_name =
        reinterpret_cast<UnixName>(reinterpret_cast<void*>(::GetProcAddress(kernel, "wine_get_unix_file_name")));
    auto dos_name =
        reinterpret_cast<DosName>(reinterpret_cast<void*>(::GetProcAddress(kernel, "wine_get_dos_file_name")));
    if (unix_name == nullptr || dos_name == nullptr) return false;
    auto host = [&](const fs::path& path) {
        char* name = unix_name(fs::absolute(path).c_str());
        std::string text = name ? name : "";
        ::HeapFree(::GetProcessHeap(), 0, name);
        return platform::windows::to_utf16(text);
    };
    WCHAR* ln = dos_name("/bin/ln");
    if (ln == nullptr) return false;
    const std::wstring program = ln;
    ::HeapFree(::GetProcessHeap(), 0, ln);
    std::wstring command = L"ln -s \"" + host(target) + L"\" \"" + host(link) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process)) {
        return false;
    }
    ::WaitForSingleObject(process.hProcess, 30000);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    // wine may report a host program ended before it has run, so wait for
    // the link itself.
    for (int tries = 0; tries < 200; ++tries) {
        if (::GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
        ::Sleep(25);
    }
    return true;
}

}  // namespace detail
#endif

// Makes `link` a way into the folder `target` that is not a folder of its
// own: a symbolic link on POSIX, a junction on Windows. Fails the test when
// the link does not come out as a reparse point folder.
inline void make_directory_link(const fs::path& target, const fs::path& link) {
#ifdef _WIN32
    if (!detail::make_junction(target, link)) {
        ASSERT_TRUE(running_under_wine()) << "no junction at " << link.string() << ": error " << ::GetLastError();
        ASSERT_TRUE(detail::make_host_link(target, link)) << link.string();
    }
    const DWORD attributes = ::GetFileAttributesW(link.c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << link.string();
    ASSERT_TRUE((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        << link.string() << " has attributes " << attributes;
#else
    fs::create_directory_symlink(target, link);
#endif
}

}  // namespace oriel::testing
