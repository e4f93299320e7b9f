// `oriel-flint-cli check` and `pack` as scripts see them: exit statuses,
// report lines and the JSON line of each package.
#include "platform/paths.hpp"
#include "support/cli_run.hpp"
#include "support/esp_images.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace oriel::testing {
namespace {

namespace fs = std::filesystem;

// A package of an esp32 bootloader and app at their usual places.
fs::path write_package(const fs::path& folder, const std::string& app, const std::string& flash_size = "4MB") {
    // Only the app's bytes and the flash size vary between callers, so a test can give a package
    // exactly one thing to complain about.
    const nlohmann::json manifest = {
        {"name", "n"},
        {"version", "1"},
        {"env", "e"},
        {"chip", "esp32"},
        {"flash_size", flash_size},
        {"baud", 115200},
        {"flash_mode", "dio"},
        {"flash_freq", "40m"},
        {"erase_flash", false},
        {"files", {{{"offset", "0x1000"}, {"path", "bootloader.bin"}}, {{"offset", "0x10000"}, {"path", "app.bin"}}}}};
    write_file(folder / "manifest.json", manifest.dump());
    // Stays an esp32 image whatever the app is, so a package with a wrong app yields one chip
    // error and not two.
    write_file(folder / "bootloader.bin", esp_image(esp32_id));
    write_file(folder / "app.bin", app);
    return folder;
}

// gtest builds the fixture anew for each test, so every test gets its own three packages on disk
// and may change them freely.
class CliPackage : public ::testing::Test {
protected:
    // Must stay the first member: members are initialised in the order of declaration, and the
    // packages below are written into this folder.
    TempDir root;
    const std::string clean = platform::path_text(write_package(root / "clean", esp_image(esp32_id)));
    const std::string wrong_chip = platform::path_text(write_package(root / "wrong chip", esp_image(esp32s3_id)));
    // 5MB is a size the check does not know, which earns a warning and not an error: the package
    // still passes.
    const std::string odd_size = platform::path_text(write_package(root / "odd size", esp_image(esp32_id), "5MB"));
};

TEST_F(CliPackage, CheckExitStatuses) {
    // 0 when no package has an error, 1 when one has or cannot be found, 2 when the command line
    // itself is wrong: no folder at all, --all together with a folder, or an unknown option.
    const struct {
        std::vector<std::string> arguments;
        int status;
    } cases[] = {
        {{"check", clean}, 0},
        {{"check", clean, odd_size}, 0},  // warnings only
        {{"check", clean, wrong_chip}, 1},
        {{"check", platform::path_text(root / "nowhere")}, 1},
        {{"check"}, 2},
        {{"check", "--json"}, 2},
        {{"check", "--all", clean}, 2},
        {{"check", "--verbose", clean}, 2},
    };
    for (const auto& c : cases) {
        const auto run = run_cli(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments.back();
    }
}

TEST_F(CliPackage, CheckReportsEachProblemThenClosesEachPackage) {
    const auto run = run_cli({"check", wrong_chip, odd_size});
    // Packages are reported in the order given, each with its problem lines first and its closing
    // line last. The closing line repeats the path as it was passed.
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             "error: app.bin: built for esp32s3 (chip id 0x9), the package is for esp32",
                             wrong_chip + ": failed, 1 error",
                             "warning: unknown flash size \"5MB\": images not checked against its end",
                             odd_size + ": ok, 1 warning",
                         }));
}

TEST_F(CliPackage, CheckJsonIsOneLinePerPackage) {
    const auto run = run_cli({"check", "--json", clean, wrong_chip, odd_size});
    // Escapes a path as JSON does, so the expected text also holds for paths with backslashes. The
    // lines are compared as text, which fixes the order of the keys too.
    const auto quoted = [](const std::string& text) { return nlohmann::json(text).dump(); };
    EXPECT_EQ(run.lines,
              (std::vector<std::string>{
                  R"({"package":)" + quoted(clean) + R"(,"ok":true,"problems":[]})",
                  R"({"package":)" + quoted(wrong_chip) +
                      R"(,"ok":false,"problems":[{"severity":"error","code":"chip-mismatch","image":"app.bin",)"
                      R"("message":"built for esp32s3 (chip id 0x9), the package is for esp32"}]})",
                  R"({"package":)" + quoted(odd_size) +
                      R"(,"ok":true,"problems":[{"severity":"warning","code":"unknown-flash-size","image":null,)"
                      R"("message":"unknown flash size \"5MB\": images not checked against its end"}]})",
              }));
    // One failed package out of three is enough for status 1, though the last one passed.
    EXPECT_EQ(run.status, 1);
}

TEST_F(CliPackage, FlashWithLittleFsRefusesAPackageWithoutOne) {
    // Run once with a single port and once with two, since the refusal must come both for one job
    // and for a batch.
    for (const std::vector<std::string>& ports :
         {std::vector<std::string>{"--port", "nowhere"}, {"--port", "nowhere", "--port", "elsewhere"}}) {
        // None of the clean package's files is marked as a LittleFS image in its manifest, so
        // --littlefs asks for something it cannot give.
        auto arguments = std::vector<std::string>{"flash", "--firmware", clean, "--littlefs"};
        arguments.insert(arguments.end(), ports.begin(), ports.end());
        const auto run = run_cli(arguments);
        // Refused before any job: a job would have failed on the missing port with 1.
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.lines.empty());
        EXPECT_EQ(run.error_output, "此固件包没有 LittleFS 镜像: " + clean + "\n");
    }
}

// The samples that come with the program pass, found as the program finds them.
TEST(CliSamples, CheckAllFromTheRepositoryRootIsClean) {
    const fs::path previous = fs::current_path();
    // The child process inherits the working directory, and --all looks for packages from there.
    fs::current_path(SOURCE_ROOT);
    const auto run = run_cli({"check", "--all"});
    // Restored before any expectation, because the directory belongs to the whole process and a
    // failed ASSERT would return early and leave later tests in the wrong place.
    fs::current_path(previous);
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.lines.size(), 5u);
    // The line must end right after "ok": a package with warnings closes with ": ok, 1 warning"
    // and would fail here.
    for (const auto& line : run.lines) EXPECT_TRUE(line.ends_with(": ok")) << line;
}

#ifndef _WIN32
// A package whose manifest cannot even be looked at is a failed package, not
// a silent one; names with control characters reach the terminal escaped.
TEST_F(CliPackage, CheckAllReportsUnreadableManifestsAndEscapesControlCharacters) {
    const fs::path firmware = root / "work" / "resources" / "firmware";
    write_package(firmware / "vesk" / "1.0.0", esp_image(esp32_id));
    const fs::path looped = firmware / "vesk" / "2.0.0";
    fs::create_directories(looped);
    // A relative link target is resolved from the link's own folder, so this link points to itself
    // and any attempt to follow it fails with a loop error.
    fs::create_symlink("manifest.json", looped / "manifest.json");
    // Puts an escape character in the folder name and a bell (0x07) in the flash size, so both a
    // path and a manifest value have to come out escaped.
    const fs::path odd = write_package(firmware / "vesk" / "3.0\x1b[2J", esp_image(esp32_id), "5\aMB");

    const fs::path previous = fs::current_path();
    fs::current_path(root / "work");
    const auto run = run_cli({"check", "--all"});
    fs::current_path(previous);
    EXPECT_EQ(run.status, 1);
    std::vector<std::string> lines = run.lines;
    // Sorted so that the test does not depend on the order in which packages are found. The
    // expected list is therefore in byte order, with the paths, which start with a slash, before
    // "error" and "warning".
    std::ranges::sort(lines);
    // Joined as text because the last part is the escaped spelling, with a literal backslash, and
    // not the folder's real name.
    const std::string shown_odd = platform::path_text(firmware / "vesk") + "/3.0\\x1b[2J";
    EXPECT_EQ(lines, (std::vector<std::string>{
                         platform::path_text(firmware / "vesk" / "1.0.0") + ": ok",
                         platform::path_text(looped) + ": failed, 1 error",
                         shown_odd + ": ok, 1 warning",
                         "error: Too many levels of symbolic links",
                         "warning: unknown flash size \"5\\x07MB\": images not checked against its end",
                     }));
}
#endif

TEST_F(CliPackage, PackExitStatusesAndOneLineErrors) {
    const fs::path build = root / "pio";
    write_file(build / "bootloader.bin", esp_image(esp32_id));
    // One factory app partition at 0x10000, 1 MB long, which leaves ample room for the small app
    // image.
    write_file(build / "partitions.bin", partition_table({{"factory", 0, 0x00, 0x10000, 0x100000}}));
    write_file(build / "firmware.bin", esp_image(esp32_id));
    fs::create_directories(root / "firmware");
    const std::vector<std::string> common = {
        "pack",      "--from", platform::path_text(build), "--into", platform::path_text(root / "firmware"),
        "--version", "1.0.0"};
    // Works on a copy of the common arguments, so no row sees the options of another.
    const auto with = [&](std::vector<std::string> more) {
        auto arguments = common;
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    };
    // The rows run in order on one output folder, and the last three depend on it: the first of
    // them creates vesk/1.0.0, the next is refused because it exists, and --force then replaces
    // it. Moving them changes the expected statuses.
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string error;  // the first line of standard error, when it matters
    } cases[] = {
        {{"pack"}, 2, ""},
        {with({}), 2, ""},  // no role
        {with({"--role", "vesk", "--baud", "fast"}), 2, "不是波特率: fast"},
        {with({"--role", "vesk", "--colour", "red"}), 2, "多余的参数: --colour"},
        {with({"--role", "vesk", "--name"}), 2, "--name 缺少值"},
        {with({"--role", ".."}), 1, "pack: not a plain folder name for a role: \"..\""},
        {with({"--role", "vesk", "--name", "Vesk board"}), 0, ""},
        {with({"--role", "vesk"}), 1, ""},  // exists now
        {with({"--role", "vesk", "--force"}), 0, ""},
    };
    for (const auto& c : cases) {
        const auto run = run_cli(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments.back();
        // An empty text means that only the status is checked.
        if (!c.error.empty()) {
            // Cuts at the first line feed, since usage text may follow the problem. Without a line
            // feed, find returns npos and substr keeps the whole text.
            EXPECT_EQ(run.error_output.substr(0, run.error_output.find('\n')), c.error);
        }
        if (c.status == 0) {
            // A successful pack prints a single line in the form of check's closing line, for the
            // folder made from the role and the version.
            EXPECT_EQ(run.lines,
                      std::vector<std::string>{platform::path_text(root / "firmware" / "vesk" / "1.0.0") + ": ok"});
        }
    }
}

}  // namespace
}  // namespace oriel::testing
