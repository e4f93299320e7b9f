// The Win32 platform layer, run under wine by `make test-windows`.
#include "platform/kept_output.hpp"
#include "platform/paths.hpp"
#include "platform/port_lock.hpp"
#include "platform/process.hpp"
#include "platform/serial_ports.hpp"
#include "platform/utf16.hpp"
#include "platform/windows/command_line.hpp"
#include "platform/windows/device_text.hpp"

#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <shellapi.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace fs = std::filesystem;
using namespace oriel::platform;
using windows::path_from_utf8;
using windows::to_utf16;
using windows::to_utf8;

namespace {

// A fresh folder whose own name has a space and Chinese characters in it.
class TempDir {
public:
    // The random number keeps the folders of separate tests and runs apart. The name is converted
    // from UTF-8 explicitly, so its Chinese characters do not depend on how the library reads
    // narrow strings.
    TempDir() {
        std::random_device random;
        path_ = fs::temp_directory_path() / path_from_utf8("oriel 测试 " + std::to_string(random()));
        fs::create_directories(path_);
    }
    ~TempDir() {
        // The error_code overload reports a failed removal instead of throwing, which a destructor
        // must not do. If a file in the folder is still in use, the folder may stay behind.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Creates the missing parent folders as well, so a test can name first / "espflash.com" without
// making first beforehand.
void touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
}

// Collects the child's output until a read gives zero bytes, which marks its end. A failed read
// fails the test and also ends the loop, returning what had arrived until then.
std::string read_all(ChildProcess& child) {
    std::string out;
    std::array<char, 8192> buffer;
    while (true) {
        auto got = child.read_output(buffer);
        // The message is built only when the expectation fails, so error() is not asked of a good
        // result.
        EXPECT_TRUE(got.has_value()) << got.error().text;
        if (!got || *got == 0) return out;
        out.append(buffer.data(), *got);
    }
}

// Shared by the parser test and the child process test. The hard cases are the empty argument, a
// backslash at the end of an argument that needs quotes, and backslashes just before a quote: by
// the system's rules the two backslashes and the quote in the sixth entry must be written as five
// backslashes and a quote. No entry may hold a line break, because the child test separates the
// arguments by line breaks.
const std::vector<std::string> tricky_arguments = {
    "write-bin",
    "C:\\Program Files\\固件 包\\app.bin",
    "",
    "say \"hi\"",
    "ends with backslash\\",
    "back\\\\\"slash quote",
    "tab\there",
    "\\\\server\\share\\",
    "0x10000",
};

}  // namespace

TEST(WindowsCommandLine, SystemParserGivesEveryArgumentBack) {
    std::vector<std::wstring> wide;
    for (const auto& argument : tricky_arguments) wide.push_back(to_utf16(argument));
    const auto line = windows::command_line(L"C:\\工具 dir\\espflash.exe", wide);

    int count = 0;
    // The system's own parser is the judge here, so the test compares what comes back and not how
    // the line is quoted. The array it returns is a single block, released with one LocalFree.
    LPWSTR* parsed = ::CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(parsed, nullptr);
    // One more than the arguments, for the program's path in front. This has to stop the test on a
    // mismatch, because the loop below reads parsed[i + 1] for each argument.
    ASSERT_EQ(count, static_cast<int>(wide.size()) + 1);
    EXPECT_EQ(std::wstring(parsed[0]), L"C:\\工具 dir\\espflash.exe");
    for (std::size_t i = 0; i < wide.size(); ++i) {
        EXPECT_EQ(to_utf8(parsed[i + 1]), tricky_arguments[i]) << "argument " << i;
    }
    ::LocalFree(parsed);
}

// A backslash is an ordinary character unless it stands before a quote, so a\b needs no quotes. An
// empty argument does need them, or it would vanish from the line.
TEST(WindowsCommandLine, PlainArgumentsStayUnquoted) {
    EXPECT_EQ(windows::quote_argument(L"--port"), L"--port");
    EXPECT_EQ(windows::quote_argument(L"a\\b"), L"a\\b");
    EXPECT_EQ(windows::quote_argument(L""), L"\"\"");
}

TEST(WindowsProcess, ChildInAFolderWithSpacesAndChineseGetsExactArguments) {
    TempDir dir;
    const auto program = dir.path() / path_from_utf8("工具 副本.exe");
    // The probe is copied under a name with a space and Chinese characters, so the program's own
    // path is put to the test along with the arguments.
    fs::copy_file(fs::path(WINDOWS_PROBE), program);

    // The first word picks what the probe does. It is not echoed: the expected output holds only
    // the arguments after it, one to a line.
    std::vector<std::string> arguments = {"args"};
    arguments.insert(arguments.end(), tricky_arguments.begin(), tricky_arguments.end());
    auto child = ChildProcess::start(program, arguments);
    ASSERT_TRUE(child.has_value()) << child.error().text;

    std::string expected;
    for (const auto& argument : tricky_arguments) expected += argument + "\n";
    EXPECT_EQ(read_all(*child), expected);
    auto exit = child->wait();
    ASSERT_TRUE(exit.has_value()) << exit.error().text;
    EXPECT_EQ(exit->code, 0);
}

TEST(WindowsProcess, FloodedStandardErrorNeitherStallsNorGrowsPastItsHeadAndTail) {
    // Far more than a pipe buffer holds before the child writes its output.
    const std::size_t flood = KeptOutput::head_cap + KeptOutput::tail_cap + 4096;
    // The arguments give the number of bytes for standard error and the exit code, which must come
    // back as 3 below.
    auto child = ChildProcess::start(fs::path(WINDOWS_PROBE), {"flood", std::to_string(flood), "3"});
    ASSERT_TRUE(child.has_value()) << child.error().text;
    EXPECT_EQ(read_all(*child), "done\n");
    auto exit = child->wait();
    ASSERT_TRUE(exit.has_value()) << exit.error().text;
    EXPECT_EQ(exit->code, 3);
    // The flood exceeds both caps together by 4096 bytes, so exactly that many are left out
    // between the head and the tail, and the marker has to name that number.
    EXPECT_EQ(child->error_output(),
              std::string(KeptOutput::head_cap, 'e') + left_out_marker(4096) + std::string(KeptOutput::tail_cap, 'e'));
}

TEST(WindowsProcess, ProgramsThatCannotRunFailWithTheSystemsText) {
    TempDir dir;
    // A folder with a program's name: it exists, so a mere check for existence would let it
    // through, yet it cannot be started.
    const auto folder = dir.path() / "espflash.exe";
    fs::create_directories(folder);
    for (const auto& program : {dir.path() / "missing.exe", folder}) {
        auto child = ChildProcess::start(program, {"write-bin"});
        ASSERT_FALSE(child.has_value()) << program.string();
        EXPECT_FALSE(child.error().text.empty());
        // Windows ends its message texts with a line break, which has to be cut off before the
        // text is handed on.
        EXPECT_NE(child.error().text.back(), '\n');
    }
}

TEST(WindowsProcess, ChildThatIsNeverWaitedForIsEnded) {
    auto child = ChildProcess::start(fs::path(WINDOWS_PROBE), {"flood", "10", "0"});
    ASSERT_TRUE(child.has_value()) << child.error().text;
    // Destruction without reading or waiting must neither hang nor crash.
}

TEST(WindowsPaths, ExecutableAndProfileComeFromTheSystem) {
    auto exe = executable_path();
    ASSERT_TRUE(exe.has_value());
    EXPECT_EQ(exe->filename(), fs::path(L"oriel_tests.exe"));
    EXPECT_TRUE(fs::exists(*exe));

    auto profile = profile_dir();
    ASSERT_TRUE(profile.has_value());
    EXPECT_TRUE(fs::is_directory(*profile));
    wchar_t expected[MAX_PATH] = {};
    // The call gives 0 when the variable is not set, and the comparison is then left out.
    // fs::equivalent asks whether both paths lead to the same folder, so a different spelling does
    // no harm.
    if (::GetEnvironmentVariableW(L"USERPROFILE", expected, MAX_PATH) > 0) {
        EXPECT_TRUE(fs::equivalent(*profile, fs::path(expected)));
    }
}

TEST(WindowsPaths, SearchPathLookupFollowsPathAndPathext) {
    TempDir dir;
    const auto first = dir.path() / path_from_utf8("工具 一");
    const auto second = dir.path() / "second";
    const auto third = dir.path() / "third";
    const auto empty = dir.path() / "empty";
    fs::create_directories(empty);
    touch(first / "espflash.com");
    touch(second / "espflash.exe");
    touch(second / "espflash");  // no extension: never a match
    touch(third / "espflash.exe");
    const std::string a = to_utf8(first.native()), b = to_utf8(second.native()), c = to_utf8(third.native()),
                      e = to_utf8(empty.native());

    // PATH and PATHEXT are handed in as values, so the cases do not depend on the environment of
    // the test run. An expected nullopt means that nothing may be found. A failed ASSERT leaves
    // only this lambda, so the later cases still run.
    const auto check = [](const char* what, std::optional<std::string> path, std::optional<std::string> pathext,
                          std::optional<fs::path> expected, std::string_view name = "espflash") {
        auto found = find_on_search_path(name, SearchPathVariables{std::move(path), std::move(pathext)});
        ASSERT_EQ(found.has_value(), expected.has_value()) << what;
        if (found) {
            EXPECT_TRUE(fs::equivalent(*found, *expected)) << what << ": " << to_utf8(found->native());
        }
    };
    // The order of the folders goes before the order of the extensions: .EXE is listed first, but
    // the first folder has only a .com file, and that one wins over the .exe in the second.
    check("first folder that has a PATHEXT match", a + ";" + b, ".EXE;.COM", first / "espflash.com");
    check("PATHEXT order within a folder", b, ".COM;.EXE", second / "espflash.exe");
    check("extensions match whatever their case", b, ".exe", second / "espflash.exe");
    // The path starts and ends with an empty entry, has another in the middle, and quotes a folder
    // that exists but holds nothing. The search must get past all of these to the second folder.
    check("empty and quoted entries", ";\"" + e + "\";;" + b + ";", ".EXE", second / "espflash.exe");
    check("no PATHEXT: the interpreter's defaults", a, std::nullopt, first / "espflash.com");
    check("extension not listed", a, ".EXE", std::nullopt);
    check("no PATH", std::nullopt, ".EXE", std::nullopt);
    // A name that already has a listed extension matches as it stands, without a further .EXE
    // added to it.
    check("name with its extension", b, ".EXE", second / "espflash.exe", "espflash.exe");
}

// A batch file runs through cmd.exe, where an argument such as a port name
// "COM3&calc" runs a command: one is never chosen, whatever PATHEXT says.
TEST(WindowsPaths, SearchPathPassesOverBatchFiles) {
    TempDir dir;
    const auto scripts = dir.path() / "scripts";
    const auto programs = dir.path() / "programs";
    touch(scripts / "espflash.bat");
    touch(scripts / "espflash.cmd");
    // A decoy: .BAT occurs inside the name, but the file's extension is .txt.
    touch(scripts / "espflash.BAT.txt");
    touch(programs / "espflash.exe");
    const std::string s = to_utf8(scripts.native()), p = to_utf8(programs.native());
    const struct {
        const char* what;
        std::string path;
        std::optional<std::string> pathext;
        std::string_view name;
        std::optional<fs::path> expected;
    } cases[] = {
        {"batch files listed first", s + ";" + p, ".BAT;.CMD;.EXE", "espflash", programs / "espflash.exe"},
        {"interpreter's defaults", s + ";" + p, std::nullopt, "espflash", programs / "espflash.exe"},
        {"only batch files", s, ".BAT;.CMD;.EXE;.COM", "espflash", std::nullopt},
        {"asked for by its full name", s, ".BAT;.CMD", "espflash.bat", std::nullopt},
        {"lower-case PATHEXT", s, ".bat;.cmd", "espflash", std::nullopt},
    };
    for (const auto& c : cases) {
        auto found = find_on_search_path(c.name, SearchPathVariables{c.path, c.pathext});
        // The message asks found first, because this also fails when a program was expected and
        // none came back.
        ASSERT_EQ(found.has_value(), c.expected.has_value())
            << c.what << ": " << (found ? to_utf8(found->native()) : "");
        if (found) {
            EXPECT_TRUE(fs::equivalent(*found, *c.expected)) << c.what;
        }
    }
}

TEST(WindowsPorts, DevicePropertyTextRules) {
    struct Case {
        const char* what;
        bool found;
        unsigned long type;
        // Built with an explicit length, since a string made from the bare literal would stop at
        // the first NUL. "Silicon Labs" has 12 characters, so 13 takes in its terminator.
        std::wstring data;  // as stored, NULs included
        // An empty text and no text are different answers: "name;" gives an empty one, while a
        // missing value or a type other than REG_SZ gives none.
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"plain", true, REG_SZ, std::wstring(L"Silicon Labs\0", 13), "Silicon Labs"},
        {"trailing NULs dropped", true, REG_SZ, std::wstring(L"CP210x\0\0\0", 9), "CP210x"},
        {"part after the last semicolon", true, REG_SZ, std::wstring(L"%a%;b;USB 串口\0", 13), "USB 串口"},
        {"ends in a semicolon", true, REG_SZ, std::wstring(L"name;\0", 6), ""},
        {"missing or too long", false, REG_SZ, L"", std::nullopt},
        {"not a plain string", true, REG_MULTI_SZ, std::wstring(L"a\0b\0\0", 5), std::nullopt},
        {"expandable string", true, REG_EXPAND_SZ, std::wstring(L"%x%\0", 4), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(c.data.data());
        // The size is counted in bytes: 13 characters of two bytes each make 26.
        const auto size = static_cast<unsigned long>(c.data.size() * sizeof(wchar_t));
        EXPECT_EQ(windows::property_text(c.found, c.type, bytes, size), c.text) << c.what;
    }
}

TEST(WindowsPorts, InstanceIdsGiveKindAndUsbIds) {
    struct Case {
        const char* id;
        PortKind kind;
        std::uint16_t vid, pid;
        std::optional<std::string> serial;
    };
    // The hexadecimal ids are read in either case, as 303a shows, and may be separated by & or by
    // +. Only the first row yields a serial number. The Bluetooth id also contains VID and PID
    // texts, but its ids must stay 0. Where the digits are not hexadecimal, as in VID_XYZW, the
    // port is not reported as USB at all.
    const Case cases[] = {
        {"USB\\VID_10C4&PID_EA60\\0001", PortKind::usb, 0x10C4, 0xEA60, "0001"},
        {"USB\\VID_303a&PID_1001&MI_00\\6&2B3C&0&0000", PortKind::usb, 0x303A, 0x1001, std::nullopt},
        {"FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", PortKind::usb, 0x0403, 0x6001, std::nullopt},
        {"BTHENUM\\{00001101-0000-1000-8000-00805F9B34FB}_VID&00010075_PID&0100\\7&1", PortKind::bluetooth, 0, 0,
         std::nullopt},
        {"PCI\\VEN_8086&DEV_A13D\\3&11583659&0&B3", PortKind::pci, 0, 0, std::nullopt},
        {"ACPI\\PNP0501\\1", PortKind::unknown, 0, 0, std::nullopt},
        {"USB\\VID_XYZW&PID_0001\\1", PortKind::unknown, 0, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto identity = windows::identity_from_instance_id(c.id);
        EXPECT_EQ(identity.kind, c.kind) << c.id;
        EXPECT_EQ(identity.vid, c.vid) << c.id;
        EXPECT_EQ(identity.pid, c.pid) << c.id;
        EXPECT_EQ(identity.serial_number, c.serial) << c.id;
    }
}

// A machine without ports passes with an empty list. For the ports that are listed, USB details
// must be there exactly when the kind is usb.
TEST(WindowsPorts, EnumerationAnswersWithoutFailing) {
    auto ports = list_serial_ports();
    ASSERT_TRUE(ports.has_value()) << ports.error().text;
    for (const auto& port : *ports) {
        EXPECT_FALSE(port.name.empty());
        EXPECT_EQ(port.usb.has_value(), port.kind == PortKind::usb);
    }
}

// A holder that died without releasing leaves its mutex abandoned: the port is free.
TEST(WindowsPortLock, AbandonedMutexIsAFreePort) {
    // The process id keeps two test runs on one machine from sharing a lock.
    const std::string port = "COM-abandoned-" + std::to_string(::GetCurrentProcessId());
    const std::wstring name = to_utf16(port_lock_name(port));
    HANDLE kept = nullptr;  // keeps the mutex alive after its owner thread ends
    // The thread creates the mutex as its owner and ends without releasing it, which is what
    // abandons it. The join makes sure that this has happened before the lock is asked for.
    std::thread([&] { kept = ::CreateMutexW(nullptr, TRUE, name.c_str()); }).join();
    ASSERT_NE(kept, nullptr);

    {
        // Waiting on an abandoned mutex does grant it, but with a result of its own, which acquire
        // must take as success.
        auto lock = PortLock::acquire(port);
        ASSERT_TRUE(lock.has_value()) << lock.error().text;
        // Held now, by this process, whichever thread asks.
        std::thread([&] { EXPECT_FALSE(PortLock::acquire(port).has_value()); }).join();
    }
    // The lock above went out of scope with the block, so the port must be free again.
    EXPECT_TRUE(PortLock::acquire(port).has_value());
    ::CloseHandle(kept);
}
