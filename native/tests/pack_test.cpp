/*
 * Runs pack_package on made-up build folders and looks at what ends up in the firmware folder. The
 * fixture lays out a checkout in a temporary folder and moves the process into it; its helpers
 * write an ESP-IDF or a PlatformIO build there, and request() asks for one of them to be packed.
 * Packages that should be good are read back through the catalogue's own listing, check and
 * manifest loader. After a refusal the firmware folder's tree is compared with what it held
 * before, so a leftover folder fails the test. The working directory belongs to the whole process,
 * so these tests must not share one process at the same time.
 */
#include "catalogue/pack.hpp"
#include "catalogue/catalogue.hpp"
#include "catalogue/manifest.hpp"
#include "platform/folder_hold.hpp"
#include "platform/paths.hpp"
#include "support/esp_images.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <set>
#include <string>

namespace oriel::catalogue {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::esp_image;
using testing::PartitionRow;

// Everything under `folder`, as relative paths, to see that nothing was left behind.
std::set<std::string> tree(const fs::path& folder) {
    // Folders are listed as well as files, but contents are not read, so a file rewritten in place
    // goes unseen. The set makes the order of the walk irrelevant, and generic_string gives
    // forward slashes on Windows too, so that the literals in the tests match.
    std::set<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        paths.insert(entry.path().lexically_relative(folder).generic_string());
    }
    return paths;
}

// A firmware folder inside a temporary checkout, with build folders beside it.
class PackTest : public ::testing::Test {
protected:
    // The firmware folder has to exist before a pack, which refuses to create it. The old working
    // directory is saved before the change, as TearDown has no other way back.
    void SetUp() override {
        fs::create_directories(firmware());
        fs::create_directories(root_ / "work");
        previous_cwd_ = fs::current_path();
        fs::current_path(root_ / "work");  // so that the catalogue finds the firmware folder below, not another
    }
    // Leaves the temporary folder before the fixture's members are destroyed: Windows does not
    // delete a folder that is a process's current directory.
    void TearDown() override { fs::current_path(previous_cwd_); }

    // list_firmware is given the folder above this one, "install", while a PackRequest is given
    // this one itself.
    fs::path firmware() const { return root_ / "install" / "firmware"; }

    // An ESP-IDF build folder as `idf.py build` leaves it for an esp32 with a 4MB flash.
    fs::path esp_idf_build(const std::string& app = esp_image(testing::esp32_id)) const {
        const fs::path build = root_ / "idf" / "build";
        testing::write_file(build / "bootloader" / "bootloader.bin",
                            esp_image(testing::esp32_id, testing::flash_4mb, "boot"));
        // "storage" starts where "factory" ends, 0x10000 + 0x100000 = 0x110000. Its subtype 0x83
        // marks it for LittleFS, and its offset is the one the packed file system image must get.
        testing::write_file(build / "partition_table" / "partition-table.bin",
                            testing::partition_table({{"nvs", 1, 0x02, 0x9000, 0x6000},
                                                      {"factory", 0, 0x00, 0x10000, 0x100000},
                                                      {"storage", 1, 0x83, 0x110000, 0xF0000}}));
        // `app` can be replaced so that a test may pair an image for another chip with arguments
        // that still say esp32.
        testing::write_file(build / "hello.bin", app);
        // nlohmann::json turns a braced list into an object when each element is a pair that
        // starts with a string, and into an array otherwise. So "flash_files" becomes an object
        // keyed by offset, and "write_flash_args", six plain strings, an array. The paths are
        // relative to the build folder.
        const json args = {
            {"write_flash_args", {"--flash_mode", "dio", "--flash_size", "4MB", "--flash_freq", "40m"}},
            {"flash_settings", {{"flash_mode", "dio"}, {"flash_size", "4MB"}, {"flash_freq", "40m"}}},
            {"flash_files",
             {{"0x1000", "bootloader/bootloader.bin"},
              {"0x8000", "partition_table/partition-table.bin"},
              {"0x10000", "hello.bin"}}},
            {"bootloader", {{"offset", "0x1000"}, {"file", "bootloader/bootloader.bin"}, {"encrypted", "false"}}},
            {"app", {{"offset", "0x10000"}, {"file", "hello.bin"}, {"encrypted", "false"}}},
            {"extra_esptool_args",
             {{"after", "hard_reset"}, {"before", "default_reset"}, {"stub", true}, {"chip", "esp32"}}},
        };
        testing::write_file(build / "flasher_args.json", args.dump(4));
        return build;
    }

    // A PlatformIO env folder for an esp32s3 with an 8MB flash, two OTA slots and a LittleFS image.
    fs::path platformio_build() const {
        // There is no flasher_args.json here, so the packer has to work out the offsets from the
        // partition table and the chip from the images.
        const fs::path build = root_ / "pio" / ".pio" / "build" / "esp32s3dev";
        testing::write_file(build / "bootloader.bin", esp_image(testing::esp32s3_id, testing::flash_8mb, "boot"));
        // The rows follow one another: app0 ends at 0x310000, app1 at 0x610000, and "spiffs" at
        // 0x800000, the end of 8MB. The last has the SPIFFS subtype 0x82, yet it is where the
        // LittleFS image has to go.
        testing::write_file(build / "partitions.bin",
                            testing::partition_table({{"nvs", 1, 0x02, 0x9000, 0x5000},
                                                      {"otadata", 1, 0x00, 0xE000, 0x2000},
                                                      {"app0", 0, 0x10, 0x10000, 0x300000},
                                                      {"app1", 0, 0x11, 0x310000, 0x300000},
                                                      {"spiffs", 1, 0x82, 0x610000, 0x1F0000}}));
        testing::write_file(build / "firmware.bin", esp_image(testing::esp32s3_id, testing::flash_8mb, "app"));
        testing::write_file(build / "littlefs.bin", testing::littlefs_image());
        return build;
    }

    // The defaults make a request that should succeed for a good build; a test changes the one
    // thing it is about. The chip is not set, so it must come from the build.
    PackRequest request(const fs::path& from, const std::string& role = "vesk",
                        const std::string& version = "2.0.0") const {
        PackRequest request;
        request.from = from;
        request.role = role;
        request.version = version;
        request.into = firmware();
        return request;
    }

    // The one package the catalogue lists, checked clean, and its manifest's images.
    json listed_clean_package() const {
        // A helper that returns a value cannot use ASSERT_*, so the failure is recorded and an
        // empty json returned, which then fails the caller's comparison as well.
        const auto listed = list_firmware(root_ / "install");
        EXPECT_TRUE(listed && listed->size() == 1);
        if (!listed || listed->size() != 1) return {};
        const fs::path folder = (*listed)[0].path;
        EXPECT_TRUE(check_package(folder).empty());
        auto manifest = load_manifest(folder / "manifest.json");
        EXPECT_TRUE(manifest) << manifest.error().text;
        json images = json::array();
        for (const auto& file : manifest->files) {
            EXPECT_TRUE(fs::is_regular_file(folder / file.path)) << file.path;
            // Images keep the manifest's order, so the tests compare that too. The third element
            // is "" where no file system is named; with it the expected literals stay arrays, as a
            // list of string pairs would be read as an object.
            images.push_back({file.offset, file.path, file.fs.value_or("")});
        }
        return {{"env", (*listed)[0].env},
                {"version", (*listed)[0].version},
                {"chip", manifest->chip},
                {"flash_size", manifest->flash_size},
                {"flash_mode", manifest->flash_mode},
                {"images", images}};
    }

    // Holds the lot: "install" and "work" from SetUp, "idf" and "pio" from the build helpers, and
    // loose files that tests put beside them.
    testing::TempDir root_;
    fs::path previous_cwd_;
};

TEST_F(PackTest, EspIdfBuildWithLittleFsImage) {
    // `this->` is needed because the new variable is already in scope in its own initializer and
    // hides the method.
    auto request = this->request(esp_idf_build());
    testing::write_file(root_ / "storage.bin", testing::littlefs_image());
    // This image lies outside the build folder, which is allowed for a file the caller names;
    // files that the build names must stay inside it.
    request.littlefs = root_ / "storage.bin";
    const auto outcome = pack_package(request);
    ASSERT_TRUE(outcome) << outcome.error().text;
    EXPECT_TRUE(outcome->written);
    EXPECT_EQ(outcome->package, firmware() / "vesk" / "2.0.0");

    // The images come in numeric order of offset. As text "0x10000" and "0x110000" would sort
    // before "0x8000". The build's subfolders are gone: each file lies directly in the package
    // under its own name.
    EXPECT_EQ(listed_clean_package(), (json{{"env", "vesk"},
                                            {"version", "2.0.0"},
                                            {"chip", "esp32"},
                                            {"flash_size", "4MB"},
                                            {"flash_mode", "dio"},
                                            {"images",
                                             {{"0x1000", "bootloader.bin", ""},
                                              {"0x8000", "partition-table.bin", ""},
                                              {"0x10000", "hello.bin", ""},
                                              {"0x110000", "storage.bin", "littlefs"}}}}));
}

TEST_F(PackTest, PlatformIoBuildTakesOffsetsFromItsTable) {
    const auto outcome = pack_package(request(platformio_build(), "corvenna", "3.1.0"));
    ASSERT_TRUE(outcome) << outcome.error().text;
    EXPECT_TRUE(outcome->written);
    // The esp32s3 bootloader goes to 0x0, not to 0x1000 as on the esp32. Of the two OTA slots the
    // first, app0, gets the app. The LittleFS image is picked up from the build without being
    // named in the request.
    EXPECT_EQ(listed_clean_package(), (json{{"env", "corvenna"},
                                            {"version", "3.1.0"},
                                            {"chip", "esp32s3"},
                                            {"flash_size", "8MB"},
                                            {"flash_mode", "dio"},
                                            {"images",
                                             {{"0x0", "bootloader.bin", ""},
                                              {"0x8000", "partitions.bin", ""},
                                              {"0x10000", "firmware.bin", ""},
                                              {"0x610000", "littlefs.bin", "littlefs"}}}}));
}

TEST_F(PackTest, ForceReplacesAnExistingVersion) {
    testing::write_file(firmware() / "vesk" / "2.0.0" / "old.bin", "old");
    auto request = this->request(esp_idf_build());
    request.force = true;
    const auto outcome = pack_package(request);
    ASSERT_TRUE(outcome) << outcome.error().text;
    // The whole tree is compared: old.bin must be gone, so the version is replaced and not merged
    // into, and no temporary folder may remain beside it.
    EXPECT_EQ(tree(firmware()),
              (std::set<std::string>{"vesk", "vesk/2.0.0", "vesk/2.0.0/bootloader.bin", "vesk/2.0.0/hello.bin",
                                     "vesk/2.0.0/manifest.json", "vesk/2.0.0/partition-table.bin"}));
}

// A job holds the version it writes; replacing it meanwhile is refused, so
// the board never gets half of one version and half of another.
TEST_F(PackTest, ForceReplacesNothingWhileAJobHoldsTheVersion) {
    const fs::path version = firmware() / "vesk" / "2.0.0";
    testing::write_file(version / "old.bin", "old");
    auto request = this->request(esp_idf_build());
    request.force = true;
    {
        // Stands in for a running job. The hold ends with this block, when `job` is destroyed, and
        // the second pack below relies on that.
        const auto job = platform::FolderHold::take(version, platform::FolderHold::Mode::shared);
        ASSERT_TRUE(job) << job.error().text;
        const auto refused = pack_package(request);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, ErrorKind::busy);
        EXPECT_EQ(refused.error().text,
                  platform::path_text(version) + " is being written to a board: try again when that job has ended");
        // The old version is still whole, and nothing of the refused one was left next to it.
        EXPECT_EQ(tree(firmware()), (std::set<std::string>{"vesk", "vesk/2.0.0", "vesk/2.0.0/old.bin"}));
    }
    // The same request, unchanged, now goes through, so the hold alone was the reason for the
    // refusal.
    const auto replaced = pack_package(request);
    ASSERT_TRUE(replaced) << replaced.error().text;
    EXPECT_TRUE(replaced->written);
    EXPECT_FALSE(fs::exists(version / "old.bin"));
}

TEST_F(PackTest, BadInputWritesNothing) {
    // Gives the case of a version that exists something to run into.
    testing::write_file(firmware() / "vesk" / "1.0.0" / "manifest.json", "{}");
    const auto before = tree(firmware());
    // `make` is a function so that a case's build is written when its turn comes. Most cases share
    // the same build folder, and making them all beforehand would leave them with the last one's
    // files. An empty `error` accepts any text, since every string starts with it; the kind is
    // still checked.
    const struct {
        const char* what;
        std::function<PackRequest()> make;
        std::string error;  // the start of the one-line error
        ErrorKind kind = ErrorKind::refused_input;
    } cases[] = {
        {"no build folder of either kind", [&] { return request(root_ / "work"); }, "neither an ESP-IDF build folder"},
        {"flasher_args.json not JSON",
         [&] {
             const auto build = esp_idf_build();
             testing::write_file(build / "flasher_args.json", "{\"flash_files\": ");
             return request(build);
         },
         ""},
        {"flasher_args.json names a missing file",
         [&] {
             const auto build = esp_idf_build();
             // The file goes after the arguments are written, so they still name it.
             fs::remove(build / "hello.bin");
             return request(build);
         },
         "flasher_args.json names a missing file: ", ErrorKind::not_found},
        {"of two faulty files the one first in the offsets' text order is told, wherever the file has it",
         [&] {
             // "0x9000" stands first in the file and is faulty because 5 is not a path. "0x1000"
             // sorts before it as text, so its missing file is the fault to report, with the kind
             // not_found.
             const auto build = esp_idf_build();
             testing::write_file(
                 build / "flasher_args.json",
                 R"({"flash_settings": {"flash_mode": "dio", "flash_size": "4MB", "flash_freq": "40m"},)"
                 R"( "extra_esptool_args": {"chip": "esp32"},)"
                 R"( "flash_files": {"0x9000": 5, "0x1000": "missing.bin"}})");
             return request(build);
         },
         "flasher_args.json names a missing file: ", ErrorKind::not_found},
        {"flasher_args.json names a file by its absolute path",
         [&] {
             const auto build = esp_idf_build();
             // The file exists, so the refusal has to come from where it lies and not from its
             // absence.
             testing::write_file(root_ / "secret", "secret");
             auto args = json::parse(testing::read_file(build / "flasher_args.json"));
             args["flash_files"]["0x10000"] = platform::path_text(root_ / "secret");
             testing::write_file(build / "flasher_args.json", args.dump());
             return request(build);
         },
         "flasher_args.json names a file outside the build folder: "},
        {"flasher_args.json climbs out of the build folder",
         [&] {
             const auto build = esp_idf_build();
             testing::write_file(root_ / "secret", "secret");
             auto args = json::parse(testing::read_file(build / "flasher_args.json"));
             // Two steps up from idf/build is the temporary root, where the file just written
             // lies.
             args["flash_files"]["0x10000"] = "../../secret";
             testing::write_file(build / "flasher_args.json", args.dump());
             return request(build);
         },
         "flasher_args.json names a file outside the build folder: "},
        {"image larger than the flash, refused before any copy",
         [&] {
             const auto build = esp_idf_build();
             // 256 << 20 is 268435456 bytes, far beyond the 0x400000 of a 4MB flash even before
             // the offset of 0x10000 is added.
             fs::resize_file(build / "hello.bin", std::uintmax_t{256} << 20);  // sparse: no time to write it
             return request(build);
         },
         platform::path_text(root_ / "idf" / "build" / "hello.bin") +
             ": 268435456 bytes at 0x10000 end beyond the 4MB flash (0x400000)"},
        {"PlatformIO build of an unknown chip without --chip",
         [&] {
             const auto build = platformio_build();
             // Bootloader and app both get the unknown id 0x77, since either one with a known id
             // could give the chip away.
             testing::write_file(build / "bootloader.bin", esp_image(0x77));
             testing::write_file(build / "firmware.bin", esp_image(0x77));
             return request(build);
         },
         "cannot tell the chip from the images: give --chip"},
        {"LittleFS image with no partition for it",
         [&] {
             auto r = request(esp_idf_build());
             testing::write_file(root_ / "fs.bin", testing::littlefs_image());
             // Replaces the table with one that has just the app partition, so the image has
             // nowhere to go.
             testing::write_file(r.from / "partition_table" / "partition-table.bin",
                                 testing::partition_table({{"factory", 0, 0x00, 0x10000, 0x100000}}));
             r.littlefs = root_ / "fs.bin";
             return r;
         },
         ""},
        {"role ..", [&] { return request(esp_idf_build(), ".."); }, "not a plain folder name for a role: \"..\""},
        {"role with a slash", [&] { return request(esp_idf_build(), "a/b"); }, "not a plain folder name for a role"},
        {"version with a backslash", [&] { return request(esp_idf_build(), "vesk", "a\\b"); },
         "not a plain folder name for a version"},
        {"empty version", [&] { return request(esp_idf_build(), "vesk", ""); },
         "not a plain folder name for a version"},
        {"version that exists", [&] { return request(esp_idf_build(), "vesk", "1.0.0"); }, ""},
        {"firmware folder missing",
         [&] {
             auto r = request(esp_idf_build());
             // The packer must report the folder and not create it.
             r.into = root_ / "nowhere";
             return r;
         },
         "firmware folder not found: ", ErrorKind::not_found},
    };
    for (const auto& c : cases) {
        const auto outcome = pack_package(c.make());
        ASSERT_FALSE(outcome) << c.what;
        // Compares the start of the text, because paths or details may follow. The tree check
        // after each case also keeps the cases independent: what one left behind would show at
        // once.
        EXPECT_TRUE(outcome.error().text.starts_with(c.error)) << c.what << ": " << outcome.error().text;
        EXPECT_EQ(outcome.error().kind, c.kind) << c.what;
        EXPECT_EQ(outcome.error().text.find('\n'), std::string::npos) << c.what;
        EXPECT_EQ(tree(firmware()), before) << c.what;
    }
}

#ifndef _WIN32
TEST_F(PackTest, PlatformIoImageThatLinksOutOfTheBuildIsRefused) {
    const auto build = platformio_build();
    testing::write_file(root_ / "secret", "secret");
    // create_symlink fails if the name is taken, so the real image goes first. The link's own path
    // lies inside the build folder; just its target leads out.
    fs::remove(build / "littlefs.bin");
    fs::create_symlink(root_ / "secret", build / "littlefs.bin");
    const auto outcome = pack_package(request(build));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().text, platform::path_text(build / "littlefs.bin") + " leads outside the build folder");
    EXPECT_TRUE(tree(firmware()).empty());
}
#endif

// A killed run leaves its temporary folder; the next run clears those older
// than any run could be, and leaves a running one's alone.
TEST_F(PackTest, FoldersOfKilledRunsGoAtTheNextPack) {
#ifdef _WIN32
    // GTEST_SKIP returns from the test, so the rest is still compiled on Windows but not run.
    GTEST_SKIP() << "wine refuses to set a folder's time, which this test needs to age one";
#endif
    const fs::path killed = firmware() / ".oriel-pack-new-1";
    const fs::path running = firmware() / ".oriel-pack-new-2";
    testing::write_file(killed / "hello.bin", "half a copy");
    testing::write_file(running / "hello.bin", "a copy on its way");
    // Must come after the files are written, as adding a file to a folder sets the folder's time
    // to now. The second folder keeps its fresh time and so passes for a run under way.
    fs::last_write_time(killed, fs::file_time_type::clock::now() - std::chrono::hours(2));

    const auto outcome = pack_package(request(esp_idf_build()));
    ASSERT_TRUE(outcome) << outcome.error().text;
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_TRUE(fs::exists(running / "hello.bin"));
}

TEST_F(PackTest, PackageThatFailsItsCheckIsRemovedAgain) {
    // The app is for the esp32s3 while the arguments say esp32. That is found by the check of the
    // finished package, so the call succeeds and reports the problem in its outcome, with
    // `written` false, instead of returning an error.
    const auto outcome = pack_package(request(esp_idf_build(esp_image(testing::esp32s3_id))));
    ASSERT_TRUE(outcome) << outcome.error().text;
    EXPECT_FALSE(outcome->written);
    ASSERT_EQ(outcome->problems.size(), 1u);
    EXPECT_EQ(outcome->problems[0].code, "chip-mismatch");
    // Even the "vesk" folder above the version must be gone, not just the package itself.
    EXPECT_TRUE(tree(firmware()).empty());
}

}  // namespace
}  // namespace oriel::catalogue
