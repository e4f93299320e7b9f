/*
 * Runs list_firmware over folder trees built in a temporary directory and checks which root it
 * picks, which packages it returns and what it prints for those it skips. The fixture's enter has
 * to run before the path helpers and package, since they build on the folders it sets. Tests then
 * write packages and read them back through listed, whose sorting makes the indexes dependable.
 * The last test goes through the command instead and compares its JSON text. The working directory
 * and XDG_DATA_HOME belong to the whole process, so two of these tests cannot run at once in one
 * process.
 */
#include "catalogue/catalogue.hpp"
#include "catalogue/manifest.hpp"
#include "commands/catalogue_commands.hpp"
#include "support/catalogue_fixtures.hpp"
#include "support/directory_link.hpp"
#include "support/environment.hpp"
#include "support/special_files.hpp"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace oriel::catalogue {
namespace {

namespace fs = std::filesystem;
using catalogue_testing::TempDir;
using catalogue_testing::utf8_path;
using catalogue_testing::valid_manifest;
using catalogue_testing::write_file;

// Compared whole with both the listing's error and the command's, so the command has to pass the
// text on unchanged.
const std::string not_found = "Firmware directory not found. 请确认 native/resources/firmware 是否存在";

// Runs each test from its own working directory `work`, beside an installed
// copy's resource directory `install` and the user's data folder `data`
// (XDG_DATA_HOME): the places the catalogue looks.
class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_cwd_ = fs::current_path();
        enter(root_.path());
    }
    // Leaves the temporary tree before root_ is destroyed; Windows does not remove a folder that
    // is a process's working directory.
    void TearDown() override { fs::current_path(previous_cwd_); }

    // Points the fixture at the folders under base. It creates work and install but neither data
    // nor a firmware folder, so no candidate exists until a test writes one. A test may call it
    // again with another base to start afresh, as FirstExistingCandidateWins does.
    void enter(const fs::path& base) {
        work_ = base / "work";
        install_ = base / "install";
        data_ = base / "data";
        fs::create_directories(work_);
        fs::create_directories(install_);
        fs::current_path(work_);
        // Keeps the variable in step with data_ on each call; otherwise the listing would search
        // another folder than user_firmware names.
        data_home_.assign(data_.string());
    }

    // These four helpers stand in the order of preference that FirstExistingCandidateWins checks.
    fs::path dev_firmware() const { return work_ / "native" / "resources" / "firmware"; }
    fs::path cwd_firmware() const { return work_ / "resources" / "firmware"; }
    fs::path user_firmware() const { return data_ / "oriel-flint" / "firmware"; }
    fs::path installed_firmware() const { return install_ / "firmware"; }

    // Writes role/version/manifest.json under firmware and returns the version folder, the value
    // that FirmwareInfo::path is compared with. It writes no images, so the listing has to accept
    // a package on its manifest alone.
    static fs::path package(const fs::path& firmware, const std::string& role, const std::string& version,
                            const std::string& manifest = valid_manifest()) {
        const fs::path folder = firmware / utf8_path(role) / utf8_path(version);
        write_file(folder / "manifest.json", manifest);
        return folder;
    }

    // The listing order is the file system's; tests compare sorted by path.
    std::vector<FirmwareInfo> listed() const {
        auto packages = list_firmware(install_);
        // ASSERT macros cannot be used in a function that returns a value, so a failed listing is
        // recorded here and comes back as an empty list. Callers therefore check the size with
        // ASSERT_EQ before they index.
        EXPECT_TRUE(packages) << packages.error().text;
        if (!packages) return {};
        std::ranges::sort(*packages, {}, &FirmwareInfo::path);
        return *packages;
    }

    // Declared first and so destroyed last, after data_home_ is gone.
    TempDir root_;
    fs::path previous_cwd_, work_, install_, data_;
    // Without a value at first, because data_ is not known until SetUp calls enter.
    testing::ScopedEnvironment data_home_{"XDG_DATA_HOME", std::nullopt};
};

TEST_F(CatalogueTest, TakesRoleAndVersionFromFoldersAndTheRestFromTheManifest) {
    // The manifest says env "vesk", version "1.0.0": the folders win.
    const fs::path folder =
        package(installed_firmware(), "corvenna", "2.1.0", valid_manifest("Bridge", "esp32s3", "8MB"));
    const auto packages = listed();
    ASSERT_EQ(packages.size(), 1u);
    EXPECT_EQ(packages[0].env, "corvenna");
    EXPECT_EQ(packages[0].version, "2.1.0");
    EXPECT_EQ(packages[0].name, "Bridge");
    EXPECT_EQ(packages[0].chip, "esp32s3");
    EXPECT_EQ(packages[0].flash_size, "8MB");
    // The path is the version folder itself, not the manifest inside it.
    EXPECT_EQ(packages[0].path, folder.string());
}

TEST_F(CatalogueTest, FirstExistingCandidateWins) {
    struct Case {
        const char* label;
        bool dev, cwd, user, installed;
        const char* winner;
    };
    // Each row creates its winner and every candidate of lower preference, so a listing that
    // merged the roots or took a later one would fail.
    const std::vector<Case> cases = {
        {"checkout and installed copy", true, true, true, true, "dev"},
        {"resources under the working directory", false, true, true, true, "cwd"},
        {"the user's own packages", false, false, true, true, "user"},
        {"installed copy only", false, false, false, true, "installed"},
    };
    for (const Case& c : cases) {
#ifdef _WIN32
        // Windows has no user data folder among the candidates.
        if (std::string_view(c.winner) == "user") continue;
#endif
        // The label serves as a folder name, which gives each case a tree without the packages of
        // the case before.
        enter(root_.path() / c.label);
        // The manifests are identical; the version folder, named after its candidate, is what
        // shows which root was read.
        if (c.dev) package(dev_firmware(), "vesk", "dev");
        if (c.cwd) package(cwd_firmware(), "vesk", "cwd");
        if (c.user) package(user_firmware(), "vesk", "user");
        if (c.installed) package(installed_firmware(), "vesk", "installed");
        const auto packages = listed();
        ASSERT_EQ(packages.size(), 1u) << c.label;
        EXPECT_EQ(packages[0].version, c.winner) << c.label;
    }
}

TEST_F(CatalogueTest, FailsWhenNoCandidateExists) {
    // SetUp has made the resource directory but no firmware folder in it, so the directory alone
    // does not count as a candidate.
    const auto with_resources = list_firmware(install_);
    ASSERT_FALSE(with_resources);
    EXPECT_EQ(with_resources.error().kind, oriel::ErrorKind::not_found);
    EXPECT_EQ(with_resources.error().text, not_found);

    // With no resource directory to search at all, the answer is the same error.
    const auto without_resources = list_firmware(std::nullopt);
    ASSERT_FALSE(without_resources);
    EXPECT_EQ(without_resources.error().text, not_found);
}

TEST_F(CatalogueTest, PlainFileCandidateIsChosenAndFailsTheListing) {
    // Existence alone decides the choice: a plain file in the preferred place ends the listing
    // with a system error, and the good installed package is not used instead.
    write_file(dev_firmware(), "not a folder");
    package(installed_firmware(), "vesk", "1.0.0");
    const auto packages = list_firmware(install_);
    ASSERT_FALSE(packages);
    EXPECT_EQ(packages.error().kind, oriel::ErrorKind::system);
    EXPECT_EQ(packages.error().text, "Not a directory: " + dev_firmware().string());
}

TEST_F(CatalogueTest, IgnoresPlainFilesEmptyRolesAndFoldersWithoutManifest) {
    // Four leftovers that are not packages: a file beside the roles, a file beside the versions, a
    // role without versions and a version without a manifest. Unlike a bad manifest, they are
    // passed over without a word on standard error.
    write_file(installed_firmware() / "README.txt", "x");
    write_file(installed_firmware() / "vesk" / "notes.txt", "x");
    fs::create_directories(installed_firmware() / "corvenna");
    write_file(installed_firmware() / "lumbrick" / "1.0.0" / "app.bin", "image");

    ::testing::internal::CaptureStderr();
    const auto packages = listed();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(packages.empty());
}

TEST_F(CatalogueTest, EmptyFirmwareDirectoryListsNothing) {
    // A folder that exists but is empty is a success with no packages, whereas a missing one is an
    // error.
    fs::create_directories(installed_firmware());
    EXPECT_TRUE(listed().empty());
}

TEST_F(CatalogueTest, BadManifestIsReportedOnStandardErrorAndSkipped) {
    package(installed_firmware(), "vesk", "1.0.0");
    std::string without_flag = valid_manifest();
    // The 20 characters are the quoted key (13), the colon (1), false (5) and the comma (1), so
    // what remains is valid JSON lacking just this field. If valid_manifest spelt it differently,
    // find would return npos and replace would throw.
    without_flag.replace(without_flag.find("\"erase_flash\":false,"), 20, "");
    const fs::path broken = package(installed_firmware(), "vesk", "2.0.0", without_flag) / "manifest.json";
    package(installed_firmware(), "vesk", "3.0.0");

    ::testing::internal::CaptureStderr();
    const auto packages = listed();
    const std::string diagnostics = ::testing::internal::GetCapturedStderr();

    ASSERT_EQ(packages.size(), 2u);
    EXPECT_EQ(packages[0].version, "1.0.0");
    EXPECT_EQ(packages[1].version, "3.0.0");
    // This comparison takes its reason from load_manifest and would pass with any wording; the
    // check after it pins the wording, leaving out the column because that depends on the
    // manifest's length.
    EXPECT_EQ(diagnostics,
              "Failed to load manifest " + broken.string() + ": " + load_manifest(broken).error().text + "\n");
    EXPECT_TRUE(diagnostics.find(": missing field `erase_flash` at line 1 column ") != std::string::npos)
        << diagnostics;
}

TEST_F(CatalogueTest, ManifestThatCannotBeCheckedIsReportedAndSkipped) {
#ifdef _WIN32
    GTEST_SKIP() << "making a link takes a privilege on Windows, and wine cannot make one";
#endif
    package(installed_firmware(), "vesk", "1.0.0");
    const fs::path looped = installed_firmware() / "vesk" / "2.0.0" / "manifest.json";
    fs::create_directories(looped.parent_path());
    // A relative target is resolved from the link's own folder, so the link points at itself.
    // Looking at it fails with an error, which must be reported, unlike a manifest that is simply
    // absent.
    fs::create_symlink("manifest.json", looped);

    ::testing::internal::CaptureStderr();
    const auto packages = listed();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Failed to load manifest " + looped.string() + ": Too many levels of symbolic links\n");
    ASSERT_EQ(packages.size(), 1u);
    EXPECT_EQ(packages[0].version, "1.0.0");
}

#ifndef _WIN32
// A FIFO named manifest.json would hold the listing up until someone wrote to it.
TEST_F(CatalogueTest, ManifestThatIsAFifoIsReportedAndSkippedUnopened) {
    package(installed_firmware(), "vesk", "1.0.0");
    const fs::path fifo = installed_firmware() / "vesk" / "2.0.0" / "manifest.json";
    testing::make_fifo(fifo);
    // Has to exist before the listing starts, so that an open during it is noticed, even one that
    // returns at once.
    const testing::OpenWatch watch(fifo);

    ::testing::internal::CaptureStderr();
    std::vector<FirmwareInfo> packages;
    // Opening a FIFO for reading normally blocks until a writer comes, so the listing runs under
    // finishes_quickly and hands its result out through the captured packages.
    testing::finishes_quickly(fifo, [&] { packages = listed(); });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Failed to load manifest " + fifo.string() + ": not a regular file\n");
    ASSERT_EQ(packages.size(), 1u);
    EXPECT_EQ(packages[0].version, "1.0.0");
    EXPECT_FALSE(watch.opened());
}
#endif

TEST_F(CatalogueTest, OversizedManifestIsReportedAndSkipped) {
    // Adds 2 << 20, that is 2,097,152, spaces. JSON allows trailing white space, so size is the
    // only thing wrong with this manifest.
    const fs::path big = package(installed_firmware(), "vesk", "1.0.0", valid_manifest() + std::string(2 << 20, ' '));

    ::testing::internal::CaptureStderr();
    const auto packages = listed();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Failed to load manifest " + (big / "manifest.json").string() +
                  ": manifest.json is too large: " + std::to_string(fs::file_size(big / "manifest.json")) + " bytes\n");
    EXPECT_TRUE(packages.empty());
}

// Junctions on Windows: MinGW's library sees them as plain folders.
TEST_F(CatalogueTest, LinksToDirectoriesAreNotFollowed) {
    // Both links lead to this one good package, one in the place of a role and one in the place of
    // a version. Following either would add an entry with version 9.9.9.
    const fs::path elsewhere = root_.path() / "elsewhere";
    const fs::path outside_package = package(elsewhere, "vesk", "9.9.9");
    package(installed_firmware(), "vesk", "1.0.0");
    // The test must stop if a link cannot be made: without the links the list would hold one
    // package anyway and the checks below would prove nothing.
    ASSERT_NO_FATAL_FAILURE(testing::make_directory_link(elsewhere / "vesk", installed_firmware() / "linked-role"));
    ASSERT_NO_FATAL_FAILURE(
        testing::make_directory_link(outside_package, installed_firmware() / "vesk" / "linked-version"));

    const auto packages = listed();
    ASSERT_EQ(packages.size(), 1u);
    EXPECT_EQ(packages[0].version, "1.0.0");
}

TEST_F(CatalogueTest, IdenticalManifestsGiveOneEntryPerFolder) {
    package(installed_firmware(), "vesk", "1.0.0");
    package(installed_firmware(), "vesk", "1.0.1");
    // Equal manifests must not be merged: the folder, not the content, makes an entry.
    const auto packages = listed();
    ASSERT_EQ(packages.size(), 2u);
    EXPECT_EQ(packages[0].version, "1.0.0");
    EXPECT_EQ(packages[1].version, "1.0.1");
    EXPECT_NE(packages[0].path, packages[1].path);
    EXPECT_EQ(packages[0].name, packages[1].name);
}

TEST_F(CatalogueTest, FolderNamesWithSpacesAndChineseCharactersComeBackAsUtf8) {
    const fs::path folder = package(installed_firmware(), "主 控", "版本 2.0");
    const auto packages = listed();
    ASSERT_EQ(packages.size(), 1u);
    EXPECT_EQ(packages[0].env, "主 控");
    EXPECT_EQ(packages[0].version, "版本 2.0");
    EXPECT_EQ(packages[0].name, "Test firmware");
    // The text is read as UTF-8 and must lead back to the very folder that was written.
    EXPECT_EQ(utf8_path(packages[0].path), folder);
}

TEST_F(CatalogueTest, NamesThatAreNotUtf8GetReplacementCharacters) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows names are UTF-16: a name of bytes that are not UTF-8 cannot be made";
#endif
    package(installed_firmware(), "ro\xFFle", "v\xC3");
    // The byte 0xFF never occurs in UTF-8, and 0xC3 opens a two-byte sequence that is cut off
    // here; each becomes one U+FFFD.
    const auto packages = listed();
    ASSERT_EQ(packages.size(), 1u);
    EXPECT_EQ(packages[0].env, "ro\uFFFDle");
    EXPECT_EQ(packages[0].version, "v\uFFFD");
    // Put together by hand, because the string of the real folder still holds the raw bytes.
    EXPECT_EQ(packages[0].path, installed_firmware().string() + "/ro\uFFFDle/v\uFFFD");
}

// Accepts every event and keeps none, as the test looks only at what the command returns.
class NullEmitter : public bridge::Emitter {
public:
    std::expected<void, std::string> emit(std::string_view, std::string_view) override { return {}; }
};

TEST_F(CatalogueTest, CommandAnswersJsonInFieldOrderOrTheError) {
    // The emitter and the runtime are declared before app, which is built on them, so they outlive
    // it.
    NullEmitter emitter;
    bridge::Runtime runtime(1, 1);
    const bridge::AppHandle app([this] { return std::optional(install_); }, emitter, runtime);
    // Starts the command on the runtime's executor and blocks this thread on the future, so
    // another thread has to carry the coroutine to its end.
    auto run = [&] {
        return asio::co_spawn(runtime.executor(), commands::list_firmware_command(app, nlohmann::json::object()),
                              asio::use_future)
            .get();
    };

    const auto missing = run();
    ASSERT_FALSE(missing);
    // The command's error is the bare text, without the ErrorKind that list_firmware gives.
    EXPECT_EQ(missing.error(), not_found);

    const fs::path folder = package(installed_firmware(), "vesk", "1.0.0");
    const auto answer = run();
    ASSERT_TRUE(answer) << answer.error();
    // Built by the JSON library, so that the separators of a Windows path are escaped as in the answer.
    const auto expected = nlohmann::ordered_json::array({{{"env", "vesk"},
                                                          {"version", "1.0.0"},
                                                          {"name", "Test firmware"},
                                                          {"chip", "esp32"},
                                                          {"flash_size", "4MB"},
                                                          {"path", folder.string()}}});
    // Compared as text, so field order counts: ordered_json keeps the order written above, where
    // plain json would sort the keys and put chip first.
    EXPECT_EQ(*answer, expected.dump());
}

}  // namespace
}  // namespace oriel::catalogue
