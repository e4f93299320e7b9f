// windows_probe: a child process for the platform tests.
//   windows_probe args ...       prints each argument on its own line (UTF-8)
//   windows_probe flood N CODE   writes N bytes to standard error, then "done"
//                                to standard output, and exits with CODE
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void write(HANDLE handle, const std::string& bytes) {
    DWORD written = 0;
    WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::string utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (argc >= 2 && std::wstring(argv[1]) == L"args") {
        for (int i = 2; i < argc; ++i) write(out, utf8(argv[i]) + "\n");
        return 0;
    }
    if (argc == 4 && std::wstring(argv[1]) == L"flood") {
        const std::size_t bytes = std::wcstoul(argv[2], nullptr, 10);
        write(err, std::string(bytes, 'e'));
        write(out, "done\n");
        return static_cast<int>(std::wcstol(argv[3], nullptr, 10));
    }
    write(err, "usage: windows_probe args ... | flood N CODE\n");
    return 2;
}
