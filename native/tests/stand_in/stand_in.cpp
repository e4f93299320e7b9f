// espflash_stand_in: a test double for the external flashing tool. Tests copy
// or link it under the tool's name (espflash) where the locator looks.
//
// Environment variables:
//   STAND_IN_RECORD=<file>  Appends one JSON line per run:
//                           {"program":"<argv[0]>","args":["write-bin",...]}
//                           The run number (1-based) is the number of lines
//                           in the file after appending; without the variable
//                           every run is run 1.
//   STAND_IN_SCRIPT=<file>  What to do, one command per line. Without it the
//                           tool prints "Flashing... 0%", 25%, 50%, 75%, 100%
//                           on standard output and exits 0.
//   STAND_IN_FAIL_PORT=<p>  A run whose --port is <p> prints
//                           "Error: cannot open <p>" on standard error and
//                           exits 1 instead of following the script.
//   STAND_IN_REAL=<options> Without a script: writes like the real espflash,
//                           as the script command "real <options>" does.
//
// Script commands (TEXT may hold the escapes \n \r \t \\ and \xHH):
//   out TEXT          TEXT and a line feed on standard output
//   err TEXT          TEXT and a line feed on standard error
//   out-raw TEXT      TEXT alone on standard output
//   err-raw TEXT      TEXT alone on standard error
//   repeat N COMMAND  COMMAND N times (for floods and very long lines)
//   sleep MS          waits MS milliseconds
//   gather DIR N MS   leaves a file in DIR and waits until DIR holds N files,
//                     so that N runs meet only if they all run at once; after
//                     MS milliseconds it gives up: "gather: K of N" on
//                     standard error, exit 3
//   exit CODE         ends now with CODE
//   pid FILE          appends its process id and a line feed to FILE
//   leave-child MS    starts a process that holds standard output and standard
//                     error open for MS milliseconds, and goes on at once
//   ignore-term       ignores SIGTERM from now on (POSIX only)
//   raise SIGNAL      ends itself with signal number SIGNAL (POSIX only)
//   real OPTIONS      writes like the real espflash and ends with its exit
//                     code (real_tool.hpp tells the options)
//   run K             the lines after it, up to the next "run", apply only to
//                     run K; lines before the first "run" apply to runs that
//                     have no section of their own
//   # ...             a comment; blank lines are ignored
// A script that ends without "exit" exits 0.

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/append_line.hpp"
#include "real_tool.hpp"

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#else
#include <csignal>
#include <unistd.h>
#endif

namespace {

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// `arguments` holds the program as its first entry, all of it UTF-8. The
// record is one appending write: the runs of a batch record at once, and an
// ofstream's append (under MinGW a seek to the end, then a write) let one
// run's line overwrite another's.
int record_run(const std::optional<std::filesystem::path>& record_file, const std::vector<std::string>& arguments) {
    if (!record_file) return 1;
    std::string record = "{\"program\":" + json_string(arguments.at(0)) + ",\"args\":[";
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (i > 1) record += ',';
        record += json_string(arguments[i]);
    }
    record += "]}\n";
    if (auto appended = oriel::platform::append_line(*record_file, "", record); !appended) {
        std::fprintf(stderr, "stand-in: cannot record the run: %s\n", appended.error().text.c_str());
    }
    std::ifstream recorded(*record_file);
    int runs = 0;
    for (std::string line; std::getline(recorded, line);) ++runs;
    return runs;
}

std::string unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char kind = text[++i];
        if (kind == 'n') {
            out += '\n';
        } else if (kind == 'r') {
            out += '\r';
        } else if (kind == 't') {
            out += '\t';
        } else if (kind == 'x' && i + 2 < text.size()) {
            unsigned value = 0;
            std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
            out += static_cast<char>(value);
            i += 2;
        } else {
            out += kind;
        }
    }
    return out;
}

void write(std::FILE* stream, const std::string& bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stream); }

std::size_t count_files(const std::filesystem::path& folder) {
    std::error_code ec;
    std::size_t count = 0;
    for (std::filesystem::directory_iterator it(folder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        ++count;
    }
    return count;
}

// "DIR N MS": see the list of commands above.
bool gather(std::string_view rest, int& exit_code) {
    const auto first = rest.find(' ');
    const auto second = rest.find(' ', first + 1);
    const std::filesystem::path folder(std::string(rest.substr(0, first)));
    const std::size_t wanted = std::stoul(std::string(rest.substr(first + 1, second - first - 1)));
    const auto give_up =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::stol(std::string(rest.substr(second + 1))));
    std::filesystem::create_directories(folder);
    std::random_device random;
    std::ofstream(folder / (std::to_string(random()) + "-" + std::to_string(random())));
    while (count_files(folder) < wanted) {
        if (std::chrono::steady_clock::now() > give_up) {
            std::fprintf(stderr, "gather: %zu of %zu\n", count_files(folder), wanted);
            exit_code = 3;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

int process_id() {
#ifdef _WIN32
    return _getpid();
#else
    return ::getpid();
#endif
}

// A process of its own that holds our standard output and error: on Windows
// this program again, started with "--hold MS"; on POSIX a fork.
void leave_child(long milliseconds) {
    std::fflush(stdout);
    std::fflush(stderr);
#ifdef _WIN32
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) + L"\" --hold " + std::to_wstring(milliseconds);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    if (CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) {
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
#else
    if (::fork() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        ::_exit(0);
    }
#endif
}

// Runs one script command; false when it asks to exit (with `exit_code`).
bool perform(std::string_view line, const std::vector<std::string>& arguments, int& exit_code) {
    const auto space = line.find(' ');
    const auto command = line.substr(0, space);
    const auto rest = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    if (command == "out") {
        write(stdout, unescape(rest) + "\n");
    } else if (command == "err") {
        write(stderr, unescape(rest) + "\n");
    } else if (command == "out-raw") {
        write(stdout, unescape(rest));
    } else if (command == "err-raw") {
        write(stderr, unescape(rest));
    } else if (command == "repeat") {
        const auto count_end = rest.find(' ');
        const long count = std::stol(std::string(rest.substr(0, count_end)));
        const auto repeated = rest.substr(count_end + 1);
        for (long i = 0; i < count; ++i) {
            if (!perform(repeated, arguments, exit_code)) return false;
        }
    } else if (command == "sleep") {
        std::fflush(stdout);
        std::fflush(stderr);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(std::string(rest))));
    } else if (command == "gather") {
        std::fflush(stdout);
        return gather(rest, exit_code);
    } else if (command == "exit") {
        exit_code = std::stoi(std::string(rest));
        return false;
    } else if (command == "real") {
        exit_code = write_like_espflash(rest, arguments);
        return false;
    } else if (command == "pid") {
        std::ignore = oriel::platform::append_line(std::filesystem::path(std::string(rest)), "",
                                                   std::to_string(process_id()) + "\n");
    } else if (command == "leave-child") {
        leave_child(std::stol(std::string(rest)));
#ifndef _WIN32
    } else if (command == "ignore-term") {
        std::signal(SIGTERM, SIG_IGN);
    } else if (command == "raise") {
        std::fflush(stdout);
        std::fflush(stderr);
        std::signal(std::stoi(std::string(rest)), SIG_DFL);
        std::raise(std::stoi(std::string(rest)));
#endif
    } else {
        std::fprintf(stderr, "stand-in: unknown script command: %.*s\n", static_cast<int>(command.size()),
                     command.data());
        exit_code = 99;
        return false;
    }
    return true;
}

std::vector<std::string> script_for_run(const std::filesystem::path& script_file, int run) {
    std::map<int, std::vector<std::string>> sections;
    int section = 0;  // 0: lines before the first "run"
    std::ifstream script(script_file, std::ios::binary);
    for (std::string line; std::getline(script, line);) {
        if (line.empty() || line.starts_with('#')) continue;
        if (line.starts_with("run ")) {
            section = std::stoi(line.substr(4));
            sections[section];
            continue;
        }
        sections[section].push_back(line);
    }
    const auto own = sections.find(run);
    return own != sections.end() ? own->second : sections[0];
}

std::optional<std::string> port_argument(const std::vector<std::string>& arguments) {
    for (std::size_t i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "--port") return arguments[i + 1];
    }
    return std::nullopt;
}

int run(const std::vector<std::string>& arguments, const std::optional<std::filesystem::path>& record_file,
        const std::optional<std::filesystem::path>& script_file, const std::optional<std::string>& fail_port,
        const std::optional<std::string>& real_options) {
    const int number = record_run(record_file, arguments);
    if (const auto port = port_argument(arguments); port && port == fail_port) {
        std::fprintf(stderr, "Error: cannot open %s\n", port->c_str());
        return 1;
    }
    if (!script_file && real_options) return write_like_espflash(*real_options, arguments);
    const std::vector<std::string> script =
        script_file ? script_for_run(*script_file, number)
                    : std::vector<std::string>{"out Flashing... 0%", "out Flashing... 25%", "out Flashing... 50%",
                                               "out Flashing... 75%", "out Flashing... 100%"};
    int exit_code = 0;
    for (const auto& line : script) {
        if (!perform(line, arguments, exit_code)) break;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    return exit_code;
}

#ifdef _WIN32
std::string utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

std::optional<std::filesystem::path> file_from_environment(const wchar_t* name) {
    const wchar_t* value = _wgetenv(name);
    if (value == nullptr) return std::nullopt;
    return std::filesystem::path(value);
}

std::optional<std::string> text_from_environment(const wchar_t* name) {
    const wchar_t* value = _wgetenv(name);
    if (value == nullptr) return std::nullopt;
    return utf8(value);
}
#else
std::optional<std::filesystem::path> file_from_environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::filesystem::path(value);
}

std::optional<std::string> text_from_environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}
#endif

}  // namespace

#ifdef _WIN32
// Arguments and variables as Windows hands them over (UTF-16), so that paths
// with characters outside the ANSI code page arrive whole; output as raw
// bytes, without the C runtime turning each line feed into CR LF.
int wmain(int argc, wchar_t** argv) {
    if (argc == 3 && std::wstring(argv[1]) == L"--hold") {
        Sleep(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
        return 0;
    }
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back(utf8(argv[i]));
    return run(arguments, file_from_environment(L"STAND_IN_RECORD"), file_from_environment(L"STAND_IN_SCRIPT"),
               text_from_environment(L"STAND_IN_FAIL_PORT"), text_from_environment(L"STAND_IN_REAL"));
}
#else
int main(int argc, char** argv) {
    return run(std::vector<std::string>(argv, argv + argc), file_from_environment("STAND_IN_RECORD"),
               file_from_environment("STAND_IN_SCRIPT"), text_from_environment("STAND_IN_FAIL_PORT"),
               text_from_environment("STAND_IN_REAL"));
}
#endif
