#include "flashing/espflash/locator.hpp"

#include "support/flashing_tool.hpp"
#include "support/in_folder.hpp"

#include <gtest/gtest.h>

namespace oriel::flashing::espflash {
namespace {

using testing::InFolder;
using testing::TempDir;
using testing::tool_file_name;
using testing::write_file;
namespace fs = std::filesystem;

#ifdef _WIN32
constexpr const char* list_separator = ";";
// The search path answers with PATHEXT's spelling of the extension (".EXE")
// on a file system that ignores case: the same file, not the same text.
bool same_place(const fs::path& found, const fs::path& expected) { return fs::equivalent(found, expected); }
#else
constexpr const char* list_separator = ":";
bool same_place(const fs::path& found, const fs::path& expected) { return found == expected; }
#endif

// A world in a temp folder: resource dir, program folder, two PATH folders and
// a profile folder, each empty until a test puts the tool somewhere.
class LocatorTest : public ::testing::Test {
protected:
    fs::path resources() const { return root_ / "res"; }
    fs::path program_dir() const { return root_ / "app"; }
    fs::path profile() const { return root_ / "home"; }
    fs::path path_dir(int k) const { return root_ / ("path" + std::to_string(k)); }

    ToolSearchEnvironment environment() const {
        return {[this] { return std::optional(resources()); },
                [this] { return std::optional(program_dir() / "oriel-flint"); },
                {path_dir(1).string() + list_separator + path_dir(2).string(), std::nullopt},
                profile()};
    }

    // Windows knows programs by their extension: the mode bits do nothing there.
    static void put_executable(const fs::path& where) {
        write_file(where, "#!/bin/sh\n");
        fs::permissions(where, fs::perms::owner_all);
    }

    TempDir root_;
};

TEST_F(LocatorTest, PrefersEarlierPlaces) {
    const fs::path places[] = {
        resources() / "bin" / tool_file_name,   program_dir() / "resources" / "bin" / tool_file_name,
        program_dir() / "bin" / tool_file_name, program_dir() / tool_file_name,
        path_dir(2) / tool_file_name,           profile() / ".cargo" / "bin" / tool_file_name,
    };
    // Fill from the last place backwards: each new copy must win over all later ones.
    for (auto place = std::rbegin(places); place != std::rend(places); ++place) {
        put_executable(*place);
        EXPECT_PRED2(same_place, find_espflash(environment()).value(), *place);
    }
}

TEST_F(LocatorTest, SearchPathNeedsAnExecutableRegularFile) {
    // Not executable on POSIX; without an extension from PATHEXT on Windows.
    write_file(path_dir(1) / "espflash", "not executable");
    fs::create_directories(path_dir(1) / "sub");
    put_executable(path_dir(2) / tool_file_name);
    EXPECT_PRED2(same_place, find_espflash(environment()).value(), path_dir(2) / tool_file_name);

    fs::remove(path_dir(2) / tool_file_name);
    fs::create_directories(path_dir(2) / tool_file_name);  // a folder is no program on the search path
    const auto missing = find_espflash(environment());
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().text.find("最后尝试路径: " + (profile() / ".cargo" / "bin" / tool_file_name).string()),
              std::string::npos);
}

TEST_F(LocatorTest, BatchFilesAreNeverTheTool) {
#ifndef _WIN32
    GTEST_SKIP() << "batch files exist on Windows only";
#else
    // Earlier on the search path and among the interpreter's default extensions,
    // yet passed over: cmd.exe would read the port and paths as commands.
    write_file(path_dir(1) / "espflash.bat", "@echo off\r\n");
    write_file(path_dir(1) / "espflash.cmd", "@echo off\r\n");
    EXPECT_FALSE(find_espflash(environment()).has_value());
    put_executable(path_dir(2) / tool_file_name);
    EXPECT_PRED2(same_place, find_espflash(environment()).value(), path_dir(2) / tool_file_name);
#endif
}

TEST_F(LocatorTest, CandidateFolderOfTheToolsNameIsChosen) {
    fs::create_directories(program_dir() / "bin" / tool_file_name);
    EXPECT_EQ(find_espflash(environment()).value(), program_dir() / "bin" / tool_file_name);
}

TEST_F(LocatorTest, NotFoundMessageListsEveryPlace) {
    // Each system's advice names its own installer and the tool's own file name; the
    // causes that only Windows has are said only there.
#ifdef _WIN32
    const std::string advice =
        "可能原因:\n"
        "- 安装未完成或防病毒软件阻止资源文件\n"
        "- 程序位于包含中文或特殊字符的路径\n"
        "解决方案:\n"
        "1. 请使用安装包 (oriel-flint_0.1.0_x64-setup.exe) 重新安装\n"
        "2. 或手动安装: cargo install espflash\n"
        "3. 将 espflash.exe 放在程序同目录\n"
        "4. 或不用 espflash: 烧录方式选“内置”（命令行 --flasher built-in）";
#else
    const std::string advice =
        "解决方案:\n"
        "1. 请使用安装包 (oriel-flint_0.1.0_amd64.deb) 重新安装\n"
        "2. 或手动安装: cargo install espflash\n"
        "3. 将 espflash 放在程序同目录\n"
        "4. 或不用 espflash: 烧录方式选“内置”（命令行 --flasher built-in）";
#endif
    const auto missing = find_espflash(environment());
    ASSERT_FALSE(missing);
    const auto cargo = (profile() / ".cargo" / "bin" / tool_file_name).string();
    EXPECT_EQ(missing.error().text,
              "未找到 espflash 工具\n"
              "\n"
              "最后尝试路径: " +
                  cargo +
                  "\n"
                  "已检查的位置:\n"
                  " - " +
                  (resources() / "bin" / tool_file_name).string() +
                  "\n"
                  " - " +
                  (program_dir() / "resources" / "bin" / tool_file_name).string() +
                  "\n"
                  " - " +
                  (program_dir() / "bin" / tool_file_name).string() +
                  "\n"
                  " - " +
                  (program_dir() / tool_file_name).string() +
                  "\n"
                  " - " +
                  cargo +
                  "\n"
                  "\n"
                  "调试信息:\n"
                  "资源目录: " +
                  resources().string() +
                  "\n"
                  "程序目录: " +
                  program_dir().string() +
                  "\n"
                  "\n" +
                  advice);
}

TEST_F(LocatorTest, NotFoundMessageNamesEachPlaceOnce) {
    // Run from its build folder the program's folder is its resource folder too: its bin
    // folder is one place.
    ToolSearchEnvironment same = environment();
    same.resource_dir = [this] { return std::optional(program_dir()); };
    const auto missing = find_espflash(same);
    ASSERT_FALSE(missing);
    const std::string text = missing.error().text;
    const auto listed =
        text.substr(text.find("已检查的位置:\n"), text.find("\n\n调试信息:") - text.find("已检查的位置:\n"));
    EXPECT_EQ(listed,
              "已检查的位置:\n"
              " - " +
                  (program_dir() / "bin" / tool_file_name).string() +
                  "\n"
                  " - " +
                  (program_dir() / "resources" / "bin" / tool_file_name).string() +
                  "\n"
                  " - " +
                  (program_dir() / tool_file_name).string() +
                  "\n"
                  " - " +
                  (profile() / ".cargo" / "bin" / tool_file_name).string());
}

TEST_F(LocatorTest, WithoutAnyFolderFallsBackToTheBareNameInTheCurrentDirectory) {
    fs::create_directories(root_ / "cwd");
    InFolder in_cwd(root_ / "cwd");
    const ToolSearchEnvironment nothing_known{[] { return std::optional<fs::path>(); },
                                              [] { return std::optional<fs::path>(); },
                                              {std::nullopt, std::nullopt},
                                              std::nullopt};

    const auto missing = find_espflash(nothing_known);
    ASSERT_FALSE(missing);
    const std::string& text = missing.error().text;
    const std::string_view last_fact = "无法获取程序路径";
    EXPECT_EQ(text.substr(0, text.find(last_fact) + last_fact.size()),
              "未找到 espflash 工具\n\n最后尝试路径: " + std::string(tool_file_name) + "\n已检查的位置:\n - " +
                  tool_file_name + "\n\n调试信息:\n无法获取资源目录\n无法获取程序路径");

    put_executable(root_ / "cwd" / tool_file_name);
    EXPECT_EQ(find_espflash(nothing_known).value(), fs::path(tool_file_name));
}

TEST_F(LocatorTest, ExecutableWithoutFolderIsReportedAsSuch) {
    auto environment = this->environment();
    environment.executable_path = [] { return std::optional(fs::path("oriel-flint")); };
    const auto missing = find_espflash(environment);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().text.find("\n无法获取程序目录\n"), std::string::npos);
    EXPECT_EQ(missing.error().text.find(" - " + program_dir().string()), std::string::npos);
}

TEST(HasChineseChars, CountsOnlyUnifiedIdeographsAndExtensionA) {
    const struct {
        const char* text;
        bool chinese;
    } cases[] = {
        {"/opt/oriel-flint/bin/espflash", false},
        {"/home/用户/espflash", true},
        {"/x/\u4E00", true},
        {"/x/\u9FFF", true},
        {"/x/\u3400", true},
        {"/x/\u4DBF", true},
        {"/x/\u4DC0", false},      // hexagram symbols, right after extension A
        {"/x/\uF900", false},      // compatibility ideograph
        {"/x/\U00020000", false},  // extension B
        {"/x/ひらがな", false},
        {"/x/한국어", false},
        {"/x/\u3002\uFF0C", false},  // CJK punctuation, full-width comma
    };
    for (const auto& c : cases) EXPECT_EQ(has_chinese_chars(c.text), c.chinese) << c.text;
}

}  // namespace
}  // namespace oriel::flashing::espflash
