// The real oriel-flint.exe under wine, against the stand-in WebView2 runtime
// (a WebView2Loader.dll that plays a scripted page and records what the
// backend does) and the stand-in espflash.
#include "platform/process.hpp"
#include "platform/utf16.hpp"
#include "shell/stored_pages.hpp"
#include "support/environment.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <windows.h>
#include <dlgs.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <thread>

namespace oriel::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::windows::to_utf16;
using platform::windows::to_utf8;

// Reads one JSON value from each line. A file that does not exist gives an empty list, so a
// program that never ran counts as having no records. A line that is not JSON throws and so fails
// the test.
std::vector<json> read_json_lines(const fs::path& file) {
    std::vector<json> lines;
    std::ifstream in(file, std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
}

// Keeps the order of the record, which the navigation check relies on. Each line must have an
// "event" member, because operator[] on a const json does not check for the key.
std::vector<json> events_of(const std::vector<json>& record, std::string_view kind) {
    std::vector<json> found;
    std::ranges::copy_if(record, std::back_inserter(found), [&](const json& line) { return line["event"] == kind; });
    return found;
}

// An event that is not in the record gets the record's size as its index. A missing
// document_script therefore cannot pass for one that came before the navigation.
std::ptrdiff_t index_of(const std::vector<json>& record, std::string_view kind) {
    auto found = std::ranges::find_if(record, [&](const json& line) { return line["event"] == kind; });
    return found - record.begin();
}

// The 64-bit FNV-1a hash: each byte is mixed in before the multiplication, which wraps around at
// 64 bits. The text is 16 lower-case hexadecimal digits with leading zeros, and it must have the
// same form as the hash in the page's record, since the two are compared as strings.
std::string fnv1a(std::span<const unsigned char> bytes) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 1099511628211ULL;
    }
    // Room for the 16 digits and the terminating NUL.
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// The items delivered to the page: every "script" event is one batch,
// "window.__bridge__&&window.__bridge__.__deliver([...]);".
std::vector<json> delivered_items(const std::vector<json>& record) {
    std::vector<json> items;
    for (const auto& script : events_of(record, "script")) {
        const std::string text = script["text"];
        const auto start = text.find("__deliver(");
        // Searched from the end, because the delivered texts may contain ");" themselves.
        const auto end = text.rfind(");");
        // A script that is no delivery is passed over.
        if (start == std::string::npos || end == std::string::npos) continue;
        // "__deliver(" is 10 characters long, so the cut starts at the opening bracket of the
        // array and stops before the closing parenthesis.
        const auto batch = json::parse(text.substr(start + 10, end - start - 10));
        items.insert(items.end(), batch.begin(), batch.end());
    }
    return items;
}

// The system's handler for https links, pointed at a recorder for the test's
// lifetime. wine reads URL handlers from the machine's classes only.
class ScopedLinkHandler {
public:
    // Opens the key or creates it, notes the command that is there, then writes the recorder's
    // command with the link as its argument. The destructor undoes this.
    explicit ScopedLinkHandler(const fs::path& recorder) {
        ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
        std::array<wchar_t, 1024> value{};
        // One character is held back, 2046 of the 2048 bytes, so the value ends in a NUL even if
        // it was stored without one.
        DWORD size = sizeof value - sizeof(wchar_t);
        if (::RegQueryValueExW(key_, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(value.data()), &size) ==
            ERROR_SUCCESS) {
            previous_ = value.data();
        }
        set(L"\"" + recorder.wstring() + L"\" \"%1\"");
    }
    // A copy would restore the old command and close the key a second time.
    ScopedLinkHandler(const ScopedLinkHandler&) = delete;
    ScopedLinkHandler& operator=(const ScopedLinkHandler&) = delete;
    ~ScopedLinkHandler() {
        // Without an earlier command the value is deleted, not written as empty, so the key is
        // again without a command.
        if (previous_) {
            set(*previous_);
        } else {
            ::RegDeleteValueW(key_, nullptr);
        }
        ::RegCloseKey(key_);
    }

private:
    static constexpr const wchar_t* key = L"Software\\Classes\\https\\shell\\open\\command";
    // The length of a REG_SZ value is given in bytes and includes the terminating NUL, hence the
    // added 1.
    void set(const std::wstring& command) {
        ::RegSetValueExW(key_, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                         static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    }
    // Stays open for the object's lifetime, since the destructor writes through it again.
    HKEY key_ = nullptr;
    // No value means that there was no command to put back.
    std::optional<std::wstring> previous_;
};

struct Outcome {
    // Remains -1 when the program could not be started or its exit code could not be read, so it
    // matches none of the codes the tests expect.
    int status = -1;
    std::string error_output;
};

// An installed-looking folder: the program, the loader beside it (unless
// left out), the tool in bin\, the sample firmware.
class InstalledProgram {
public:
    explicit InstalledProgram(bool with_loader = true) {
        fs::copy_file(ORIEL_FLINT_PROGRAM, folder_ / "oriel-flint.exe");
        if (with_loader) fs::copy_file(WEBVIEW2_STAND_IN, folder_ / "WebView2Loader.dll");
        fs::create_directories(folder_ / "bin");
        fs::copy_file(STAND_IN_TOOL, folder_ / "bin" / "espflash.exe");
        fs::create_directories(folder_ / "opener");
        fs::copy_file(STAND_IN_TOOL, folder_ / "opener" / "opener.exe");
        fs::copy(fs::path(SOURCE_ROOT) / "native" / "resources" / "firmware", folder_ / "firmware",
                 fs::copy_options::recursive);
    }

    const fs::path& folder() const { return folder_.path(); }

    // Runs the program to its end with the page playing `script`.
    Outcome run(const std::string& script, const std::vector<std::string>& arguments = {}) {
        write_file(folder_ / "page.txt", script);
        ScopedEnvironment page_record("WEBVIEW2_STAND_IN_RECORD", to_utf8((folder_ / "page.jsonl").native()));
        ScopedEnvironment page_script("WEBVIEW2_STAND_IN_SCRIPT", to_utf8((folder_ / "page.txt").native()));
        ScopedEnvironment tool_record("STAND_IN_RECORD", to_utf8((folder_ / "tools.jsonl").native()));
        ScopedEnvironment tool_script("STAND_IN_SCRIPT", std::nullopt);
        Outcome outcome;
        auto child = platform::ChildProcess::start(folder_ / "oriel-flint.exe", arguments);
        if (!child) {
            // A fatal ASSERT can be used only in a function that returns void, so the failure is
            // added by hand and the outcome returned as it is.
            ADD_FAILURE() << child.error().text;
            return outcome;
        }
        std::array<char, 4096> buffer;
        // The output is thrown away but has to be read to its end, or a program that fills the
        // pipe would block and never exit.
        while (true) {
            auto got = child->read_output(buffer);
            if (!got || *got == 0) break;
        }
        auto status = child->wait();
        if (!status) ADD_FAILURE() << status.error().text;
        outcome.status = status ? status->code : -1;
        outcome.error_output = child->error_output();
        // Windows programs may end their lines with CR LF; without the CR the tests can split at
        // the line feed alone.
        std::erase(outcome.error_output, '\r');
        return outcome;
    }

    std::vector<json> page_record() const { return read_json_lines(folder_ / "page.jsonl"); }
    std::vector<json> tool_runs(std::string_view program) const {
        std::vector<json> runs;
        for (auto& run : read_json_lines(folder_ / "tools.jsonl")) {
            // Compares the file name without folder and extension, so a path ending in
            // \bin\espflash.exe matches "espflash". The recorded path is UTF-8 and is converted
            // before it becomes a path.
            if (fs::path(to_utf16(run["program"].get<std::string>())).stem() == program) runs.push_back(run);
        }
        return runs;
    }

private:
    TempDir folder_;
};

class WindowUnderWine : public ::testing::Test {
protected:
    // The framework makes a new fixture object for each test, so each starts with a fresh folder
    // and empty records.
    InstalledProgram program_;
};

TEST_F(WindowUnderWine, ServesThePagesAnswersTheBridgeAndKeepsThePagesInPlace) {
    // Must be in place before the program runs, and stay there while the test waits for the opener
    // further down.
    ScopedLinkHandler link_handler(program_.folder() / "opener" / "opener.exe");
    const std::string package = to_utf8((program_.folder() / "firmware" / "vesk" / "1.0.0-sample").native());
    const json flash = {
        {"id", "t:2"},
        {"cmd", "flash_esp32"},
        {"args",
         {{"request",
           {{"port", "COM7"}, {"firmware_path", package}, {"include_littlefs", false}, {"custom_baud", nullptr}}}}}};
    // Each message is followed by an await for the answer with its id, so the commands run one
    // after another. The window is recorded at the start and again after the link, the navigation
    // and the drop, to show that none of these changed it.
    const auto outcome = program_.run(
        "window\n"
        "message {\"id\":\"t:1\",\"cmd\":\"list_firmware\",\"args\":{}}\n"
        "await \"a\":\"t:1\"\n"
        "message " +
        flash.dump() +
        "\n"
        "await \"a\":\"t:2\"\n"
        "message {\"id\":\"t:3\",\"cmd\":\"choose_file\",\"args\":{\"title\":\"T\",\"filter\":\"*\"}}\n"
        "await \"a\":\"t:3\"\n"
        "new-window https://example.org/docs\n"
        "navigate https://example.org/elsewhere\n"
        "drop C:\\users\\Public\\dropped app.bin\n"
        "window\n"
        "close\n");
    ASSERT_EQ(outcome.status, 0) << outcome.error_output;
    const auto record = program_.page_record();
    ASSERT_FALSE(record.empty());
    EXPECT_TRUE(events_of(record, "unexpected_call").empty()) << "the backend called a method the stand-in lacks";
    // front() is reached only when the expectation fails, that is when there is at least one
    // timeout.
    EXPECT_TRUE(events_of(record, "timeout").empty()) << events_of(record, "timeout").front().dump();

    // One top-level window, titled and sized as configured, the web view filling it.
    for (const auto& window : events_of(record, "window")) {
        EXPECT_EQ(window["title"], "oriel-flint");
        EXPECT_EQ(window["client"], json({800, 600}));
        EXPECT_EQ(window["bounds"], json({800, 600}));
        EXPECT_EQ(window["top_level_windows"], 1);
    }
    const auto environment = events_of(record, "environment");
    ASSERT_EQ(environment.size(), 1u);
    // Only the end of the path is compared, because the part before it depends on the user's
    // profile.
    EXPECT_TRUE(environment[0]["user_data_folder"].get<std::string>().ends_with("\\dev.orielflint.app\\WebView2"))
        << environment[0].dump();

    // The bridge is in place before the first page is asked for.
    const auto scripts = events_of(record, "document_script");
    // Exactly one script, so the bridge is not set up twice.
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_NE(scripts[0]["text"].get<std::string>().find("window.chrome.webview.postMessage"), std::string::npos);
    EXPECT_LT(index_of(record, "document_script"), index_of(record, "navigation"));

    // The first page and what it refers to, served with their types.
    const std::map<std::string, std::string> served_types = {
        {"/index.html", "text/html"}, {"/theme.css", "text/css"}, {"/assets/main.js", "text/javascript"}};
    std::set<std::string> served;
    for (const auto& request : events_of(record, "request")) {
        const std::string uri = request["uri"];
        ASSERT_TRUE(uri.starts_with("https://oriel-flint.example/")) << "asked for outside the pages: " << uri;
        const std::string path = uri.substr(std::string_view("https://oriel-flint.example").size());
        const auto type = served_types.find(path);
        ASSERT_NE(type, served_types.end()) << uri;
        const auto stored = std::ranges::find(shell::stored_pages(), std::string_view(path), &shell::StoredFile::path);
        ASSERT_NE(stored, shell::stored_pages().end()) << path;
        EXPECT_EQ(request["status"], 200) << uri;
        EXPECT_EQ(request["content_type"], type->second) << uri;
        EXPECT_EQ(request["length"], stored->data.size()) << uri;
        // Length and hash stand for the body, so the record need not contain the files. The
        // expected values come from the stored pages themselves and follow any change to them.
        EXPECT_EQ(request["fnv1a"], fnv1a(stored->data)) << uri;
        served.insert(path);
    }
    // Every path in the set was found in served_types above, so equal sizes mean that each of the
    // three was asked for. Repeated requests count once.
    EXPECT_EQ(served.size(), served_types.size());

    // Only the first page loaded; the other site and the dropped file did not.
    std::vector<std::pair<std::string, bool>> navigations;
    for (const auto& navigation : events_of(record, "navigation")) {
        navigations.emplace_back(navigation["uri"], navigation["cancelled"]);
    }
    // The order counts too. The link opened as a new window must not appear here, and the dropped
    // path shows up as a file URL with forward slashes and its space written as %20.
    EXPECT_EQ(navigations, (std::vector<std::pair<std::string, bool>>{
                               {"https://oriel-flint.example/index.html", false},
                               {"https://example.org/elsewhere", true},
                               {"file:///C:/users/Public/dropped%20app.bin", true},
                           }));

    // Answers and events reach the page.
    const auto items = delivered_items(record);
    // Finds the item whose "a" is the id; events have no such member and count as an empty one. An
    // id without an answer gives a null json, on which value() throws, so the test fails there as
    // well.
    auto answer = [&](std::string_view id) {
        auto found = std::ranges::find_if(items, [&](const json& item) { return item.value("a", "") == id; });
        return found == items.end() ? json() : *found;
    };
    const json listed = answer("t:1");
    // The default is the opposite of what is expected, so an answer without "ok" fails. The check
    // of the refused choose_file below uses true for the same reason.
    ASSERT_EQ(listed.value("ok", false), true) << listed.dump();
    std::set<std::string> packages;
    // The answer's "v" is a string that itself holds JSON, so it is parsed a second time.
    for (const auto& package_info : json::parse(listed["v"].get<std::string>())) {
        packages.insert(package_info["env"].get<std::string>() + " " + package_info["version"].get<std::string>());
    }
    // Compared as a set, so the order in which the packages are listed does not matter.
    EXPECT_EQ(packages, (std::set<std::string>{"corvenna 1.0.0-sample", "lumbrick 1.0.0-sample",
                                               "lumbrick 1.1.0-serial", "vesk 1.0.0-sample", "vesk 1.1.0-sample"}));

    const json flashed = answer("t:2");
    EXPECT_EQ(flashed.value("ok", false), true) << flashed.dump();
    std::vector<std::string> flash_events;
    for (const auto& item : items) {
        // Events carry their name in "e" and their payload, again as JSON text, in "p".
        if (item.contains("e")) flash_events.push_back(item["e"]);
    }
    ASSERT_FALSE(flash_events.empty());
    EXPECT_EQ(flash_events.front(), "flash-progress");
    // Completion has to be the last event: no progress may reach the page after it.
    EXPECT_EQ(flash_events.back(), "flash-complete");
    const auto complete =
        std::ranges::find_if(items, [](const json& item) { return item.value("e", "") == "flash-complete"; });
    ASSERT_NE(complete, items.end());
    EXPECT_EQ(json::parse((*complete)["p"].get<std::string>())["success"], true);
    const auto tool_runs = program_.tool_runs("espflash");
    ASSERT_FALSE(tool_runs.empty());
    EXPECT_EQ(tool_runs[0]["args"][0], "write-bin");
    EXPECT_EQ(tool_runs[0]["args"][2], "COM7");

    // The window's file dialog is a command of the bridge like the others; its
    // arguments are read before any dialog would open.
    const json chosen = answer("t:3");
    EXPECT_EQ(chosen.value("ok", true), false) << chosen.dump();
    EXPECT_EQ(chosen.value("v", ""),
              "invalid args `filter` for command `choose_file`: expected one extension such as `*.csv`")
        << chosen.dump();

    // The external link, and nothing else, went to the system's handler.
    const auto new_windows = events_of(record, "new_window");
    ASSERT_EQ(new_windows.size(), 1u);
    EXPECT_EQ(new_windows[0]["handled"], true);
    // The handler is a process of its own, which wine may be slow to start.
    std::vector<json> opened;
    // Waits up to 30 seconds, 300 rounds of 100 ms, and stops as soon as a run is recorded.
    for (int i = 0; i < 300 && opened.empty(); ++i) {
        opened = program_.tool_runs("opener");
        if (opened.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // time for a wrong second opening to show
    opened = program_.tool_runs("opener");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0]["args"], json({"https://example.org/docs"}));

    EXPECT_EQ(events_of(record, "closed").size(), 1u);
}

// What a person does in the system's file dialog: types the file's path into
// its name field and presses Open, or presses Cancel. From another process,
// as wine shares one desktop between them.
struct DialogSeen {
    // Stays false when no dialog with the title appeared in time; the other members then keep
    // their defaults.
    bool found = false;
    std::wstring owner_title;
    bool owner_disabled = false;
};

// Looks for the dialog for up to 30 seconds, 600 rounds of 50 ms, because the program has to start
// and the page has to ask for it first. Without a path it presses Cancel.
DialogSeen answer_file_dialog(const std::wstring& title, const std::optional<std::wstring>& path) {
    DialogSeen seen;
    HWND dialog = nullptr;
    for (int i = 0; i < 600 && dialog == nullptr; ++i) {
        dialog = ::FindWindowW(nullptr, title.c_str());
        if (dialog == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (dialog == nullptr) return seen;
    seen.found = true;
    if (HWND owner = ::GetWindow(dialog, GW_OWNER)) {
        std::array<wchar_t, 256> text{};
        ::GetWindowTextW(owner, text.data(), static_cast<int>(text.size()));
        seen.owner_title = text.data();
        // Has to be read while the dialog is still open, before the button is pressed: a modal
        // dialog enables its owner again when it closes.
        seen.owner_disabled = ::IsWindowEnabled(owner) == FALSE;
    }
    // edt1: the file name field, as the common dialogs number it.
    if (path) ::SendDlgItemMessageW(dialog, edt1, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path->c_str()));
    // The path above is sent, which returns only once the field has it, so the name is there
    // before the button is pressed. The press is posted and does not wait for the dialog to deal
    // with it.
    const int button = path ? IDOK : IDCANCEL;
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(dialog, button)));
    return seen;
}

TEST_F(WindowUnderWine, ChoosesAFileInTheSystemDialogModalToTheWindow) {
    // The path has a space and Chinese characters, so it is also checked on its way through the
    // dialog and the bridge.
    const fs::path csv = program_.folder() / "产线 批次" / "serials.csv";
    fs::create_directories(csv.parent_path());
    write_file(csv, "name\nboard-1\n");
    struct Case {
        const char* what;
        std::optional<std::wstring> typed;
        // The answer as JSON text: a path comes back in quotes with its backslashes doubled, and a
        // dismissed dialog as the word null.
        std::string answer;
    };
    const Case cases[] = {
        {"a file", csv.native(), json(to_utf8(csv.native())).dump()},
        {"dismissed", std::nullopt, "null"},
    };
    for (const auto& c : cases) {
        DialogSeen seen;
        // The dialog is answered from a second thread because run returns only when the program
        // has ended, and the program waits for the dialog.
        std::thread person([&] { seen = answer_file_dialog(L"选择 CSV 文件", c.typed); });
        const auto outcome = program_.run(
            "window\n"
            "message {\"id\":\"t:1\",\"cmd\":\"choose_file\",\"args\":{\"title\":\"选择 CSV "
            "文件\",\"filter\":\"*.csv\"}}\n"
            "await \"a\":\"t:1\"\n"
            "close\n");
        // Comes before the assertions: seen is written by the thread, and leaving the test with
        // the thread not joined would end the whole process.
        person.join();
        ASSERT_EQ(outcome.status, 0) << c.what << ": " << outcome.error_output;
        ASSERT_TRUE(seen.found) << c.what << ": no dialog titled 选择 CSV 文件";
        // Modal: owned by the window, which takes no input meanwhile.
        EXPECT_EQ(seen.owner_title, L"oriel-flint") << c.what;
        EXPECT_TRUE(seen.owner_disabled) << c.what;
        // The page's record goes on from run to run: this run's answer is the last.
        const auto items = delivered_items(program_.page_record());
        // Both runs use the id t:1, so a search from the front would give the second case the
        // first one's answer.
        const auto answer = std::ranges::find_if(items.rbegin(), items.rend(),
                                                 [](const json& item) { return item.value("a", "") == "t:1"; });
        ASSERT_NE(answer, items.rend()) << c.what;
        EXPECT_EQ((*answer)["ok"], true) << c.what << ": " << answer->dump();
        EXPECT_EQ((*answer)["v"], c.answer) << c.what;
    }
}

// A failed setup ends with 101 and a refused option with 2. Each row gets a folder of its own, so
// no record is left from the row before.
TEST(WindowStartUp, FailsCleanlyWithoutTheLoaderAndRefusesUnknownOptions) {
    struct Case {
        const char* what;
        bool with_loader;
        std::vector<std::string> arguments;
        int status;
        std::string last_line_start;
    };
    const Case cases[] = {
        {"no WebView2Loader.dll", false, {}, 101, "Failed to setup app: WebView2Loader.dll could not be loaded"},
        {"automation", true, {"--automation"}, 2, "oriel-flint: --automation is not available on Windows"},
        {"unknown option", true, {"--verbose"}, 2, "oriel-flint: unknown option '--verbose'"},
    };
    for (const auto& c : cases) {
        InstalledProgram program(c.with_loader);
        const auto outcome = program.run("close\n", c.arguments);
        EXPECT_EQ(outcome.status, c.status) << c.what << ": " << outcome.error_output;
        std::string_view output = outcome.error_output;
        while (output.ends_with('\n')) output.remove_suffix(1);
        // Only the last line is compared, as other output may come before it. Without a line break
        // the whole text is the last line; with one, the line starts just after it, so "a\nb"
        // gives "b".
        const auto last_line = output.substr(output.rfind('\n') == std::string_view::npos ? 0 : output.rfind('\n') + 1);
        EXPECT_TRUE(last_line.starts_with(c.last_line_start)) << c.what << ": " << outcome.error_output;
        if (c.with_loader) {
            EXPECT_FALSE(fs::exists(program.folder() / "page.jsonl")) << c.what << ": the window opened";
        }
    }
}

}  // namespace
}  // namespace oriel::testing
