/*
 * Drives whole flashing jobs against simulated boards and judges them by what they leave behind:
 * flash contents, emitted events, the board's record and the flash log. A typical test writes a
 * package folder, starts the boards, sends a command through FlashJobHarness and compares the
 * flash with the package's image list, so that list must match the files on disk. Jobs run through
 * one harness share its state folder, so serial numbers, used CSV rows and log lines carry over.
 * Some tests start the console program instead, to check its output and what signals do to running
 * jobs.
 */
#include "device/chips.hpp"
#include "device/image.hpp"
#include "flashing/builtin_runner.hpp"
#include "flashing/flash_log.hpp"
#include "flashing/job.hpp"
#include "per_board/counter.hpp"
#include "support/child_output.hpp"
#include "support/cli_run.hpp"
#include "support/environment.hpp"
#include "support/esp_images.hpp"
#include "support/flashing_job.hpp"
#include "support/in_folder.hpp"
#include "support/nvs_reader.hpp"
#include "support/simulated_boards.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <thread>

namespace oriel::testing {
namespace {

using nlohmann::json;

// Ties the files on disk to the bytes a test expects in flash. The images stay in the order
// bootloader, partition table, app: tests take images[2] or back() for the app, so a new image
// must not change those positions.
struct Package {
    std::filesystem::path folder;
    std::vector<std::pair<std::uint32_t, std::string>> images;  // offset, bytes
};

std::string app_payload(std::size_t size) {
    // The fixed seed gives the same bytes on each call, so two packages of one size carry the same
    // payload and a job can be repeated byte for byte.
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    // In each run of 512 bytes the first 300 are random and the other 212 are 'x', so bytes 0 to
    // 299 hardly compress and 300 to 511 do. The compressed app stays large enough to need real
    // transfer time, while still differing in size from the raw file.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = i % 512 < 300 ? static_cast<char>(random()) : 'x';
    return bytes;
}

// What a package's app is and where it goes; the table's first app partition
// is the one the board boots.
struct AppPlacement {
    // Goes into three places: the folder name, the manifest and the app's descriptor, from which
    // the boot check's "sample 1.0.0" comes.
    std::string version = "1.0.0";
    // Has to be the start of an app partition in the table, as it is here with factory at 0x10000.
    // A test that moves the app passes a table with a matching row.
    std::uint32_t offset = 0x10000;
    // One app partition of 0x100000 bytes from 0x10000, so it ends at 0x110000. That is where the
    // test with two app partitions puts its second one.
    std::vector<PartitionRow> table = {{"factory", 0, 0x00, 0x10000, 0x100000}};
};

// bootloader, partition table and app (with its descriptor, project "sample"),
// valid enough for the job's package check and for the board to boot.
Package write_package(const std::filesystem::path& root, const std::string& chip, std::size_t app_size = 120 * 1024,
                      const AppPlacement& app = {}, const nlohmann::json& manifest_extra = json::object()) {
    // The result is dereferenced without a check, so `chip` must be a name that chip_by_name
    // knows, such as "esp32c3".
    const device::Chip& facts = *device::chip_by_name(chip);
    const std::uint16_t id = facts.image_chip_id;
    const std::uint32_t bootloader_at = facts.bootloader_offset;
    // The folder is root/chip/version. Two packages of one chip and version under one root would
    // overwrite each other's files, which is why tests that need two of them change the version or
    // the root.
    Package package{root / chip / app.version, {}};
    // The descriptor is put in front of the payload below, so it opens the app's data, where
    // ESP-IDF images carry it.
    const auto descriptor = app_descriptor("sample", app.version, stand_in_elf_sha256(app.version));
    package.images = {{bootloader_at, esp_image(id, flash_4mb, "boot")},
                      {0x8000, partition_table(app.table)},
                      {app.offset, esp_image(id, flash_4mb, descriptor + app_payload(app_size))}};
    const std::vector<std::string> names = {"bootloader.bin", "partitions.bin", "app.bin"};
    json files = json::array();
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Large enough for any 32-bit offset: "0x", eight hex digits and the closing null take 11
        // bytes. The bootloader's 0x1000 on an ESP32 becomes "0x1000".
        char offset[16];
        std::snprintf(offset, sizeof offset, "0x%x", package.images[i].first);
        files.push_back({{"offset", offset}, {"path", names[i]}});
        write_file(package.folder / names[i], package.images[i].second);
    }
    json manifest = {{"name", "Sample"},     {"version", app.version}, {"env", chip},         {"chip", chip},
                     {"flash_size", "4MB"},  {"baud", 921600},         {"flash_mode", "dio"}, {"flash_freq", "80m"},
                     {"erase_flash", false}, {"files", files}};
    // Comes after the defaults, so a key in `manifest_extra` replaces the one above and a new key
    // is added: {"chip": "esp8266"} changes the chip, {"boot_check": "off"} adds a setting. The
    // default empty object changes nothing.
    manifest.update(manifest_extra);
    write_file(package.folder / "manifest.json", manifest.dump());
    return package;
}

// The null custom_baud leaves the rate to the manifest, whose 921600 then appears in the
// connecting message. Tests change the returned object before sending it, for instance to set a
// rate or to add values_csv.
json request(const std::string& port, const Package& package, const char* flasher = "built-in") {
    return {{"request",
             {{"port", port},
              {"firmware_path", package.folder.string()},
              {"include_littlefs", false},
              {"custom_baud", nullptr},
              {"flasher", flasher}}}};
}

// A flash of `size` bytes that holds the package's images and is erased elsewhere.
std::string laid_out(const Package& package, std::size_t size) {
    // Erased NOR flash reads as 0xFF, so the gaps between images must hold that value. The copy
    // below checks no bounds: `size` must reach past the end of the last image.
    std::string flash(size, '\xFF');
    for (const auto& [offset, bytes] : package.images) std::ranges::copy(bytes, flash.begin() + offset);
    return flash;
}

// Compares the whole flash, not just the images' ranges, so a byte written outside them fails too.
// A package with per-board values cannot pass, because its NVS partition is written as well; tests
// of those compare single ranges.
bool holds(const std::string& flash, const Package& package) { return flash == laid_out(package, flash.size()); }

// Keeps the order in which the events came, which the tests rely on when they pick events[2] to
// events[4]. Batch jobs report under other event names and are not collected here.
std::vector<json> progress_of(const RecordingEmitter& emitter) {
    std::vector<json> events;
    for (const auto& event : emitter.events()) {
        if (event.name == "flash-progress") events.push_back(event.json());
    }
    return events;
}

TEST(BuiltInFlasher, WritesEachChipThroughAWholeJobWithItsEvents) {
    struct Case {
        const char* chip;
        const char* name;
        const char* loader_line;
    };
    // The third column is the fifth progress message. It also decides further down whether the
    // test expects the ROM's separate erase steps, so the C2's text must keep its opening words.
    const std::vector<Case> cases = {
        {"esp32", "ESP32", "已加载烧录程序"},
        {"esp32s2", "ESP32-S2", "已加载烧录程序"},
        {"esp32s3", "ESP32-S3", "已加载烧录程序"},
        // The simulated C2's eFuse says revision v0.0, which Espressif's stub does not run on.
        {"esp32c2", "ESP32-C2", "使用芯片 ROM 烧录: 这一版本的 ESP32-C2 不能运行烧录程序"},
        {"esp32c3", "ESP32-C3", "已加载烧录程序"},
        {"esp32c5", "ESP32-C5", "已加载烧录程序"},
        {"esp32c6", "ESP32-C6", "已加载烧录程序"},
        {"esp32h2", "ESP32-H2", "已加载烧录程序"},
        {"esp32p4", "ESP32-P4", "已加载烧录程序"},
    };
    for (const Case& c : cases) {
        // A fixed MAC lets the connected message, the completion payload and the log line be
        // compared as whole texts.
        SimulatedBoards boards({std::string(c.chip) + ":mac=24:0a:c4:12:34:56"});
        ASSERT_TRUE(boards.ready());
        FlashJobHarness job;
        const Package package = write_package(job.root_.path(), c.chip);
        const auto answer = job.call("flash_esp32", request(boards.ports()[0], package));
        ASSERT_TRUE(answer.ok) << c.chip << ": " << answer.text;
        EXPECT_TRUE(holds(boards.flash(0), package)) << c.chip;

        const auto events = progress_of(job.emitter_);
        ASSERT_GE(events.size(), 10u);
        EXPECT_EQ(events[2]["message"], "连接到 " + boards.ports()[0] + " (921600)");
        EXPECT_EQ(events[3],
                  (json{{"stage", "connecting"},
                        {"current", 0},
                        {"total", 100},
                        {"percentage", 10.0},
                        {"message", std::string("已连接: ") + c.name + ", MAC 24:0a:c4:12:34:56, 闪存 4MB"}}))
            << c.chip;
        EXPECT_EQ(events[4]["message"], c.loader_line) << c.chip;
        // The images share the band by the bytes that go over the line: image i
        // starts where the bytes before it end, and the ROM's erase of each (the
        // stub's overlaps its blocks) is a step of its own there. Percentages only go up.
        std::vector<std::size_t> sent;
        for (const auto& [offset, bytes] : package.images) {
            // Packs each image with the same function as the device code, to learn how many
            // compressed bytes go over the line. Raw file sizes would give other shares, since the
            // images do not compress equally well.
            sent.push_back(
                device::pack_image(offset, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
                    .compressed.size());
        }
        const double all = static_cast<double>(sent[0] + sent[1] + sent[2]);
        // Writing fills the 80 points between 10 and 90 percent. With compressed sizes of 1000,
        // 500 and 8500 bytes the images would start at 10, at 10 + 80 * 1000 / 10000 = 18 and at
        // 10 + 80 * 1500 / 10000 = 22.
        const std::vector<double> start_levels = {10.0, 10.0 + 80.0 * static_cast<double>(sent[0]) / all,
                                                  10.0 + 80.0 * static_cast<double>(sent[0] + sent[1]) / all};
        std::vector<std::string> starts, checks;
        double last = 10.0;
        for (const auto& event : events) {
            const auto message = event["message"].get<std::string>();
            if (event["stage"] == "flashing") {
                const double level = event["percentage"].get<double>();
                EXPECT_GE(level, last) << message;
                last = level;
                // The space after each word matters: it picks the messages that open an image or
                // its erase and passes over steps such as "app.bin: 20%".
                if (message.starts_with("烧录 ") || message.starts_with("擦除 ")) {
                    starts.push_back(message);
                    // `current` counts images from 1, hence the subtraction. An erase step carries
                    // the same number and level as the start of its image, so both are held to one
                    // value. A number outside 1 to 3 makes at() throw.
                    EXPECT_NEAR(level, start_levels.at(event["current"].get<std::size_t>() - 1), 1e-4) << message;
                }
            }
            // Events with a `current` of 0 are not tied to an image and are left out of the list.
            // The others must stand at 90 percent, where the writing band ends.
            if (event["stage"] == "verifying" && event["current"] != 0) {
                EXPECT_EQ(event["percentage"], 90.0);
                checks.push_back(message + " " + event["current"].dump() + "/" + event["total"].dump());
            }
        }
        // True for the C2 case alone. Its list of starts then has six entries, each image's write
        // followed by its erase, against three for the chips that run the stub.
        const bool rom = std::string(c.loader_line).starts_with("使用芯片 ROM");
        std::vector<std::string> expected_starts;
        for (const auto& [path, number] :
             {std::pair{"bootloader.bin", "1"}, {"partitions.bin", "2"}, {"app.bin", "3"}}) {
            expected_starts.push_back(std::string("烧录 ") + path + " (" + number + "/3)");
            if (rom) expected_starts.push_back(std::string("擦除 ") + path + "…");
        }
        EXPECT_EQ(starts, expected_starts) << c.chip;
        // The boot check reports in the verifying stage as well, with the last image's count, so
        // it closes this list with 3/3.
        const std::vector<std::string> expected_checks = {"校验 bootloader.bin 1/3", "校验 partitions.bin 2/3",
                                                          "校验 app.bin 3/3", "检查启动... 3/3"};
        EXPECT_EQ(checks, expected_checks);
        EXPECT_TRUE(std::ranges::any_of(events, [](const json& e) { return e["message"] == "app.bin: 100%"; }));
        EXPECT_EQ(events.back()["stage"], "completed");
        // Taken from the unfiltered events, which proves that flash-complete comes after the last
        // progress event.
        const auto complete = job.emitter_.events().back();
        EXPECT_EQ(complete.name, "flash-complete");
        auto payload = complete.json();
        EXPECT_EQ(payload["boot"]["outcome"], "booted") << payload.dump();
        EXPECT_EQ(payload["boot"]["detail"], "已启动: sample 1.0.0");
        EXPECT_TRUE(payload["boot"]["log"].at(0).get<std::string>().starts_with(
            c.chip == std::string("esp32") ? "ets Jun  8 2016" : "ESP-ROM:"))
            << c.chip << ": " << payload["boot"]["log"].dump();
        // The boot part was checked piece by piece because its log differs between chips. With it
        // removed the rest is compared as a whole, so an unexpected extra field fails the test.
        payload.erase("boot");
        EXPECT_EQ(
            payload,
            (json{{"chip", c.name}, {"mac", "24:0a:c4:12:34:56"}, {"message", "固件烧录成功"}, {"success", true}}));

        // The harness's folder is new for each chip, so the log holds its header and one record.
        // std::getline stops at the line feed and keeps the CR, hence the "\r" in the comparisons
        // below.
        std::ifstream log(job.root_ / "state" / "oriel-flint" / "flash-log.csv");
        std::string header, line;
        std::getline(log, header);
        std::getline(log, line);
        EXPECT_NE(line.find(",built-in," + std::string(c.name) + ",24:0a:c4:12:34:56," + c.chip +
                            ",1.0.0,true,固件烧录成功,"),
                  std::string::npos)
            << line;
        EXPECT_EQ(header, "time,port,flasher,chip,mac,role,version,success,message,duration_ms,boot,per_board\r");
        // Then the per_board field, empty for this package.
        EXPECT_TRUE(line.ends_with(",booted,\r")) << line;
        // The job's time in whole milliseconds: it took some, and less than the test allows.
        line.erase(line.rfind(','));
        // The first cut took the empty per_board field with its CR, this one takes the boot
        // outcome. A line ending in ",5321,booted,\r" is now down to ",5321", and the text after
        // the last comma is the duration.
        line.erase(line.rfind(','));
        const auto took = std::stoll(line.substr(line.rfind(',') + 1));
        EXPECT_GT(took, 0) << line;
        EXPECT_LT(took, 120000) << line;
    }
}

TEST(BuiltInFlasher, EachFaultOfTheBoardEndsTheJobWithItsText) {
    struct Case {
        const char* fault;
        std::string error_start;
    };
    // Prefixes are enough, since the texts go on. For the unplugged board they also leave the
    // exact spot open: the app starts at 0x10000, so a break anywhere in its first 64 KiB gives an
    // address that begins with 0x1.
    const std::vector<Case> cases = {
        {"silent", "设备没有应答: 请按住 BOOT 键，再按一下 RESET 键，然后重试"},
        {"unplug:4", "与设备的连接中断: app.bin 写到 0x1"},
        {"bad-md5", "校验失败: bootloader.bin 写入后的内容与文件不一致"},
    };
    for (const Case& c : cases) {
        SimulatedBoards boards({std::string("esp32:fault=") + c.fault});
        ASSERT_TRUE(boards.ready());
        FlashJobHarness job;
        const Package package = write_package(job.root_.path(), "esp32");
        const auto answer = job.call("flash_esp32", request(boards.ports()[0], package));
        ASSERT_FALSE(answer.ok) << c.fault;
        EXPECT_TRUE(answer.text.starts_with(c.error_start)) << c.fault << ": " << answer.text;
        const auto complete = job.emitter_.events().back().json();
        EXPECT_EQ(complete["success"], false);
        // The event repeats the command's error text behind a fixed opening, so the page and the
        // caller are told the same cause.
        EXPECT_EQ(complete["message"], "烧录失败: " + answer.text);
    }
}

TEST(BuiltInFlasher, ABoardThatBootsItsAppOnResetFailsWithItsBootLineAndIsNotWritten) {
    FlashJobHarness job;
    // Version 0.9.0 gets a folder of its own, so writing the new package next leaves this one's
    // files alone.
    const Package installed = write_package(job.root_.path(), "esp32", 120 * 1024, {.version = "0.9.0"});
    const Package package = write_package(job.root_.path(), "esp32");
    const std::string before = laid_out(installed, 4 * 1024 * 1024);
    // The third argument fills the board's flash before the job, here with the older package,
    // which gives the board an app to boot.
    SimulatedBoards boards({"esp32:fault=boots-app"}, {}, {before});
    ASSERT_TRUE(boards.ready());
    const auto answer = job.call("flash_esp32", request(boards.ports()[0], package));
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, "设备未进入下载模式: rst:0x1 (POWERON_RESET),boot:0x13 (SPI_FAST_FLASH_BOOT)");
    EXPECT_EQ(job.emitter_.events().back().json()["message"], "烧录失败: " + answer.text);
    EXPECT_EQ(boards.flash(0), before);
    const auto record = boards.record(0);
    // Without this check an empty record would let the loop below pass without having looked at
    // anything.
    ASSERT_FALSE(record.empty());
    for (const auto& line : record) EXPECT_FALSE(json::parse(line).contains("command")) << line;
}

// The board's first digest answer, byte by byte as the board counts what it sends.
std::size_t first_digest_answer_at(const SimulatedBoards& boards) {
    // Images are checked in the order they are written, so the first SPI_FLASH_MD5 entry belongs
    // to the bootloader. Entries without a command read as "" and are passed over; 0 means that no
    // digest was answered, which the caller refuses.
    for (const auto& line : boards.record(0)) {
        const auto entry = json::parse(line);
        if (entry.value("command", "") == "SPI_FLASH_MD5") return entry["tx_offset"].get<std::size_t>();
    }
    return 0;
}

TEST(BuiltInFlasher, ADigestSpoiltOnTheWayBackFailsTheCheckOfItsImage) {
    FlashJobHarness job;
    const Package package = write_package(job.root_.path(), "esp32");
    std::size_t digest_at = 0;
    {
        // An undisturbed run finds out where in the board's output the digest lies. It uses the
        // same package and rate as the spoilt run, because the offset holds only if both
        // conversations have the same length up to that point.
        SimulatedBoards clean({"esp32"});
        ASSERT_TRUE(clean.ready());
        ASSERT_TRUE(job.call("flash_esp32", request(clean.ports()[0], package)).ok);
        digest_at = first_digest_answer_at(clean);
        ASSERT_GT(digest_at, 0u);
    }
    // The same conversation again, with one byte of the bootloader's digest inverted:
    // past the frame's opening 0xC0 and the 8-byte header, inside the hex text.
    const std::size_t spoilt = digest_at + 1 + 8 + 3;
    SimulatedBoards boards({"esp32:fault=corrupt:" + std::to_string(spoilt)});
    ASSERT_TRUE(boards.ready());
    const auto answer = job.call("flash_esp32", request(boards.ports()[0], package));
    // Proves the premise of the test. If the board's answers changed in length, the inverted byte
    // could land in another reply and the job would fail for a different reason.
    bool in_digest = false;
    for (const auto& line : boards.record(0)) {
        const auto entry = json::parse(line);
        if (entry.contains("corrupted")) in_digest = entry["command"] == "SPI_FLASH_MD5";
    }
    ASSERT_TRUE(in_digest) << "the spoilt byte missed the digest answer";
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.text,
              "校验失败: bootloader.bin 写入后的内容与文件不一致\n重试一次；仍失败则该板可能损坏，请放到一边");
    // The flash is complete although the job failed: the check trusts the digest it received, so a
    // bad reply counts the same as bad contents.
    EXPECT_TRUE(holds(boards.flash(0), package)) << "only the answer was spoilt, not the flash";
}

TEST(BuiltInFlasher, APortThatHasGoneSaysSoInThePeoplesWords) {
    FlashJobHarness job;
    const Package package = write_package(job.root_.path(), "esp32");
    // A path inside the test's own folder that nothing creates, so opening it fails without
    // touching a real device.
    const std::string gone = (job.root_ / "ttyGONE0").string();
    const auto answer = job.call("flash_esp32", request(gone, package));
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, "无法打开串口 " + gone + ": 串口已断开：重新插入设备后点击刷新");
}

TEST(BuiltInFlasher, ASlowEraseIsWaitedFor) {
    SimulatedBoards boards({"esp32:fault=slow-erase:1.5"});
    ASSERT_TRUE(boards.ready());
    FlashJobHarness job;
    const Package package = write_package(job.root_.path(), "esp32");
    // The job has to outlast the delayed erase instead of taking the pause for a board gone
    // silent.
    const auto answer = job.call("flash_esp32", request(boards.ports()[0], package));
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_TRUE(holds(boards.flash(0), package));
}

TEST(BuiltInFlasher, AWrongChipStopsTheJobBeforeAnythingIsErased) {
    // The manifest's word when it names a chip; the images' chip when it names none.
    struct Case {
        std::optional<std::string> manifest_chip;
        const char* text;
    };
    // A missing word and an empty one are different cases: nullopt keeps the "esp32s3" that
    // write_package puts in, which the refusal quotes as written, while "" replaces it. The last
    // four are no chip names as they stand, so the refusal shows the images' ESP32-S3. "esp32 "
    // fails to count as ESP32 because of its trailing space.
    const std::vector<Case> cases = {
        {std::nullopt, "芯片不匹配: 设备是 ESP32-C3，固件包要求 esp32s3"},
        {"esp32 ", "芯片不匹配: 设备是 ESP32-C3，固件包要求 ESP32-S3"},
        {"ESP32 S3", "芯片不匹配: 设备是 ESP32-C3，固件包要求 ESP32-S3"},
        {"esp8266", "芯片不匹配: 设备是 ESP32-C3，固件包要求 ESP32-S3"},
        {"", "芯片不匹配: 设备是 ESP32-C3，固件包要求 ESP32-S3"},
    };
    for (const Case& c : cases) {
        const std::string word = c.manifest_chip.value_or("(its own)");
        SimulatedBoards boards({"esp32c3"});
        ASSERT_TRUE(boards.ready());
        FlashJobHarness job;
        // The firmware folder holds a package for the board's own chip, which the line under the refusal names.
        InFolder in_root(job.root_.path());
        // The folder name under resources/firmware is the role, so this package is what puts
        // "esp32c3" on the refusal's second line.
        write_package(job.root_ / "resources" / "firmware", "esp32c3");
        const Package package = write_package(job.root_.path(), "esp32s3", 120 * 1024, {},
                                              c.manifest_chip ? json{{"chip", *c.manifest_chip}} : json::object());
        const auto answer = job.call("flash_esp32", request(boards.ports()[0], package));
        ASSERT_FALSE(answer.ok) << word;
        EXPECT_EQ(answer.text, std::string(c.text) + "\n可用于 ESP32-C3 的角色: esp32c3") << word;
        for (const auto& line : boards.record(0)) {
            // "BEGIN" is part of MEM_BEGIN, FLASH_BEGIN and FLASH_DEFL_BEGIN, so this one search
            // rules out loading the stub as well as starting a write.
            EXPECT_EQ(line.find("BEGIN"), std::string::npos) << word << ": " << line;
            EXPECT_EQ(line.find("erased"), std::string::npos) << word << ": " << line;
        }
        EXPECT_EQ(boards.flash(0), std::string(4 << 20, '\xFF')) << word;
    }
}

// Which commands the board's record holds, by name.
std::set<std::string> commands_in(const std::vector<std::string>& record) {
    // A set, since the tests ask whether a command was seen at all, not how often or in which
    // order.
    std::set<std::string> names;
    for (const auto& line : record) {
        const auto entry = json::parse(line);
        if (entry.contains("command")) names.insert(entry["command"].get<std::string>());
    }
    return names;
}

TEST(BuiltInFlasher, SaysWhichLoaderWritesAndWhyTheRomServesWhenTheStubCannot) {
    struct Case {
        const char* board;
        bool stub;
        const char* line;
        const char* result;
        std::set<std::string> never;  // commands the board must not have seen
    };
    // The ROM serves for three different reasons: the request turned the stub off, the stub was
    // loaded but did not start, or the board is in secure download mode. In the second case
    // MEM_BEGIN is allowed, because the attempt itself needs it. In the third no digest can be
    // asked for, and the result says that the write was not verified.
    const std::vector<Case> cases = {
        {"esp32c6", true, "已加载烧录程序", "固件烧录成功", {}},
        {"esp32c6", false, "使用芯片 ROM 烧录: 已要求不加载烧录程序", "固件烧录成功", {"MEM_BEGIN", "MEM_END"}},
        {"esp32c6:fault=no-ohai", true, "使用芯片 ROM 烧录: 烧录程序没有启动", "固件烧录成功", {}},
        {"esp32s3:secure=1",
         true,
         "使用芯片 ROM 烧录: 设备处于安全下载模式",
         "固件烧录成功（安全下载模式，未校验）",
         // Its first READ_REG, refused, is what tells such a ROM apart.
         {"MEM_BEGIN", "WRITE_REG", "FLASH_DEFL_BEGIN", "FLASH_DEFL_DATA", "SPI_FLASH_MD5"}},
    };
    for (const Case& c : cases) {
        SimulatedBoards boards({c.board});
        ASSERT_TRUE(boards.ready());
        FlashJobHarness job;
        // The part before the colon: "esp32c6:fault=no-ohai" gives "esp32c6". Without a colon
        // find() returns npos and substr takes the whole name.
        const std::string chip(std::string_view(c.board).substr(0, std::string_view(c.board).find(':')));
        const Package package = write_package(job.root_.path(), chip);
        json call = request(boards.ports()[0], package);
        // Set just for the case that turns the stub off, so the other cases also show that a
        // request without the key tries the stub.
        if (!c.stub) call["request"]["stub"] = false;
        const auto answer = job.call("flash_esp32", call);
        ASSERT_TRUE(answer.ok) << c.board << ": " << answer.text;
        // Matters most for the secure board: the job cannot verify there, so this comparison is
        // what shows that the uncompressed writes arrived.
        EXPECT_TRUE(holds(boards.flash(0), package)) << c.board;
        const auto events = progress_of(job.emitter_);
        ASSERT_GE(events.size(), 5u);
        EXPECT_EQ(events[4]["message"], c.line) << c.board;
        const auto complete = json::parse(job.emitter_.events().back().payload);
        EXPECT_EQ(complete["message"], c.result) << c.board;
        const auto seen = commands_in(boards.record(0));
        for (const auto& command : c.never) EXPECT_FALSE(seen.contains(command)) << c.board << ": " << command;
    }
}

TEST(BuiltInFlasher, AFlashTooSmallForThePackageStopsTheJobBeforeAnythingIsErased) {
    SimulatedBoards boards({"esp32c3:flash=1MB,mac=24:0a:c4:12:34:56"});
    ASSERT_TRUE(boards.ready());
    FlashJobHarness job;
    // The app ends at 0x10000 + 1 MiB and a little: a 2 MB package on a 1 MB chip.
    const Package package = write_package(job.root_.path(), "esp32c3", 1024 * 1024);
    const auto answer = job.call("flash_esp32", request(boards.ports()[0], package));
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, "闪存容量不足: 设备 1MB，固件包需要 2MB");
    // The flash size is read while connecting and is reported before the refusal, so the operator
    // sees the 1MB that the error refers to.
    const auto events = progress_of(job.emitter_);
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[3]["message"], "已连接: ESP32-C3, MAC 24:0a:c4:12:34:56, 闪存 1MB");
    for (const auto& line : boards.record(0)) EXPECT_EQ(line.find("BEGIN"), std::string::npos) << line;
    EXPECT_EQ(boards.flash(0), std::string(1 << 20, '\xFF'));
}

TEST(BuiltInFlasher, CancelledInTheMiddleOfAnImageStopsThereAndLeavesTheLoader) {
    SimulatedBoards boards({"esp32"});
    ASSERT_TRUE(boards.ready());
    FlashJobHarness job;
    const Package package = write_package(job.root_.path(), "esp32", 400 * 1024);
    std::jthread canceller;  // ends before the harness it calls
    // The handler runs in the middle of the job, so it hands the cancel to another thread and
    // returns at once. The job can then go on to its next point where it notices the request.
    job.emitter_.on_event = [&job, &canceller](std::string_view, const json& payload) {
        if (payload.contains("message") && payload["message"] == "app.bin: 20%") {
            canceller = std::jthread([&job] { std::ignore = job.call("cancel_flash", json::object()); });
        }
    };
    const auto answer = job.call("flash_esp32", request(boards.ports()[0], package));
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, "已取消");
    const auto record = boards.record(0);
    ASSERT_FALSE(record.empty());
    std::size_t blocks = 0;
    for (const auto& line : record) blocks += line.find("FLASH_DEFL_DATA") != std::string::npos;
    EXPECT_LT(blocks, 400u) << "the app was not written to its end";
    // A cancelled job still has to send FLASH_DEFL_END; without it the board would wait in its
    // download mode until somebody reset it.
    EXPECT_TRUE(std::ranges::any_of(record, [](const std::string& l) {
        return l.find("FLASH_DEFL_END") != std::string::npos;
    })) << "the board was sent out of its download mode";
}

TEST(BuiltInFlasher, SixteenBoardsInOneBatch) {
    // One description repeated 16 times. The boards still differ in their MACs, which the set
    // below counts.
    SimulatedBoards boards({"esp32s3"}, {"--count", "16"});
    ASSERT_TRUE(boards.ready());
    ASSERT_EQ(boards.ports().size(), 16u);
    FlashJobHarness job;
    const Package package = write_package(job.root_.path(), "esp32s3");
    const json args = {{"request",
                        {{"ports", boards.ports()},
                         {"firmware_path", package.folder.string()},
                         {"include_littlefs", false},
                         {"custom_baud", nullptr},
                         {"flasher", "built-in"}}}};
    const auto answer = job.call("flash_batch", args);
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(json::parse(answer.text)["failed"], json::array());
    // A set drops repeats, so 16 entries prove both that each board sent a batch-complete and that
    // no two carried the same MAC.
    std::set<std::string> macs;
    for (const auto& event : job.emitter_.events()) {
        if (event.name != "batch-complete") continue;
        const auto payload = event.json();
        EXPECT_EQ(payload["success"], true);
        EXPECT_EQ(payload["chip"], "ESP32-S3");
        macs.insert(payload["mac"].get<std::string>());
    }
    EXPECT_EQ(macs.size(), 16u) << "every board reports its own MAC";
    for (std::size_t i = 0; i < 16; ++i) EXPECT_TRUE(holds(boards.flash(i), package)) << i;
}

// One byte of the app's first segment inverted in its file: the image's checksum no longer holds.
void corrupt_app(Package& package) {
    auto& [offset, bytes] = package.images.back();
    // 24 bytes of image header and 8 of segment header come first, so this is byte 332 of the
    // file. Index 300 of the segment lies behind the 256-byte app descriptor, which stays
    // readable. XOR with 0xFF changes the byte whatever it was.
    bytes[24 + 8 + 300] = static_cast<char>(bytes[24 + 8 + 300] ^ 0xFF);
    // The list and the file change together. holds() can then still confirm that the job wrote the
    // file faithfully, although the board will refuse to boot it.
    write_file(package.folder / "app.bin", bytes);
}

// Returns the first flash-complete, so a harness that has run several jobs gives the oldest. Tests
// that need a later job's result use a new harness. JSON null stands for none.
json complete_of(const FlashJobHarness& job) {
    for (const auto& event : job.emitter_.events()) {
        if (event.name == "flash-complete") return event.json();
    }
    return nullptr;
}

// The flash log's last line without its duration, which differs from run to
// run, and its per_board field, empty for these packages.
std::string last_log_line(const FlashJobHarness& job) {
    std::ifstream log(job.root_ / "state" / "oriel-flint" / "flash-log.csv");
    std::string line, last;
    while (std::getline(log, line)) last = line;
    const auto values_at = last.rfind(',');
    EXPECT_EQ(last.substr(values_at), ",\r") << last;
    // Drops the comma of the empty last field and keeps the CR: "...,5321,booted,\r" becomes
    // "...,5321,booted\r".
    last.erase(values_at, last.size() - 1 - values_at);
    const auto boot_at = last.rfind(',');
    const auto duration_at = last.rfind(',', boot_at - 1);
    // Cuts from the comma before the duration up to the one before the outcome, which leaves
    // "...,booted\r". With no boot check the outcome is empty, and ",5321,\r" is reduced to ",\r".
    return last.erase(duration_at, boot_at - duration_at);
}

TEST(BuiltInFlasher, ReadsTheBoardsBootAfterTheWrite) {
    struct Case {
        const char* name;
        std::string board;
        bool corrupt;
        const char* outcome;
        std::string detail_start;
        std::string detail_part;
    };
    // The corrupted app's detail has a varying time stamp after "E (", so its start and its later
    // part are checked apart. An empty detail_part is found in any text and asks nothing.
    const Case cases[] = {
        {"a good package", "esp32", false, "booted", "已启动: sample 1.0.0", ""},
        {"a corrupted app", "esp32", true, "failed", "启动失败: E (", "esp_image: Checksum failed. Calculated 0x"},
        {"a panicking app", "esp32:fault=panic", false, "failed",
         "启动失败: Guru Meditation Error: Core  0 panic'ed (LoadProhibited)", ""},
        {"a quiet console", "esp32s3:fault=quiet", false, "unknown", "未确认启动", ""},
    };
    for (const Case& c : cases) {
        SimulatedBoards boards({c.board});
        ASSERT_TRUE(boards.ready());
        FlashJobHarness job;
        const auto chip = c.board.substr(0, c.board.find(':'));
        Package package = write_package(job.root_.path(), chip);
        if (c.corrupt) corrupt_app(package);
        const auto answer = job.call("flash_esp32", request(boards.ports()[0], package));
        // None of these packages requires a boot, so even a checksum error or a panic leaves the
        // job successful and shows up in the boot outcome alone.
        ASSERT_TRUE(answer.ok) << c.name << ": " << answer.text << " (a boot is only shown beside the write)";
        EXPECT_TRUE(holds(boards.flash(0), package)) << c.name;
        const auto complete = complete_of(job);
        EXPECT_EQ(complete["success"], true) << c.name;
        EXPECT_EQ(complete["boot"]["outcome"], c.outcome) << c.name << ": " << complete.dump();
        const auto detail = complete["boot"]["detail"].get<std::string>();
        EXPECT_TRUE(detail.starts_with(c.detail_start)) << c.name << ": " << detail;
        EXPECT_NE(detail.find(c.detail_part), std::string::npos) << c.name << ": " << detail;
        EXPECT_TRUE(last_log_line(job).ends_with(std::string(",固件烧录成功,") + c.outcome + "\r")) << c.name;
    }
}

TEST(BuiltInFlasher, ABoardRunningAnotherAppFailsItsBoot) {
    SimulatedBoards boards({"esp32"});
    ASSERT_TRUE(boards.ready());
    FlashJobHarness job;
    // Uses the default placement, so the old app lands in the factory partition at 0x10000. The
    // same simulated board keeps it for the second job.
    const Package old = write_package(job.root_.path(), "esp32", 32 * 1024, {.version = "0.9.0"});
    ASSERT_TRUE(job.call("flash_esp32", request(boards.ports()[0], old)).ok);
    // The new app goes to the second app partition, but the board boots the
    // first, where the old app still is.
    const Package next =
        write_package(job.root_.path(), "esp32", 32 * 1024,
                      {.version = "1.0.0",
                       .offset = 0x110000,
                       .table = {{"factory", 0, 0x00, 0x10000, 0x100000}, {"ota_0", 0, 0x10, 0x110000, 0x100000}}});
    // A new harness, because complete_of returns the first flash-complete and would otherwise find
    // the old app's successful boot.
    FlashJobHarness second;
    const auto answer = second.call("flash_esp32", request(boards.ports()[0], next));
    ASSERT_TRUE(answer.ok) << answer.text;
    const auto boot = complete_of(second)["boot"];
    EXPECT_EQ(boot["outcome"], "failed");
    // A time stamp stands between the opening and the rest of the boot line, so both ends are
    // compared and the number is left open.
    EXPECT_TRUE(boot["detail"].get<std::string>().starts_with("启动失败: I (")) << boot.dump();
    EXPECT_TRUE(boot["detail"].get<std::string>().ends_with(") app_init: App version:      0.9.0")) << boot.dump();
}

TEST(BuiltInFlasher, TheManifestDecidesWhetherABootIsCheckedAndRequired) {
    SimulatedBoards boards({"esp32"});
    ASSERT_TRUE(boards.ready());
    {
        FlashJobHarness job;
        // With "required" a failed boot turns a complete write into a failed job. The answer, the
        // event and the log line must all say so.
        Package package = write_package(job.root_.path(), "esp32", 32 * 1024, {}, {{"boot_check", "required"}});
        corrupt_app(package);
        const auto answer = job.call("flash_esp32", request(boards.ports()[0], package));
        ASSERT_FALSE(answer.ok);
        EXPECT_TRUE(answer.text.starts_with("启动失败: E (")) << answer.text;
        const auto complete = complete_of(job);
        EXPECT_EQ(complete["success"], false);
        EXPECT_EQ(complete["message"], "烧录失败: " + answer.text);
        EXPECT_EQ(complete["boot"]["outcome"], "failed");
        EXPECT_TRUE(last_log_line(job).ends_with(",failed\r"));
    }
    {
        // The board still holds the corrupted app here, so a boot also shows that this job
        // replaced it. The console is read at the manifest's 74880 instead of the default rate.
        FlashJobHarness job;
        const Package package = write_package(job.root_.path(), "esp32", 32 * 1024, {},
                                              {{"boot_check", "required"}, {"console_baud", 74880}});
        ASSERT_TRUE(job.call("flash_esp32", request(boards.ports()[0], package)).ok);
        EXPECT_EQ(complete_of(job)["boot"]["outcome"], "booted");
    }
    {
        FlashJobHarness job;
        // The app is corrupted on purpose: the job succeeds because nobody looks at the boot. The
        // event then has no boot key at all and the log's outcome field is empty.
        Package package = write_package(job.root_.path(), "esp32", 32 * 1024, {}, {{"boot_check", "off"}});
        corrupt_app(package);
        ASSERT_TRUE(job.call("flash_esp32", request(boards.ports()[0], package)).ok);
        const auto complete = complete_of(job);
        EXPECT_FALSE(complete.contains("boot")) << complete.dump();
        EXPECT_TRUE(last_log_line(job).ends_with(",固件烧录成功,\r"));
        for (const auto& event : progress_of(job.emitter_)) EXPECT_NE(event["message"], "检查启动...");
    }
}

// The console's test build lists every port as a chip's own USB-Serial/JTAG
// port, from which no reset sends an ESP32 out of download mode: whether the
// board still waits there is then read from its console after the write.
TEST(BuiltInFlasher, AResetByHandIsAskedForOnlyWhereTheConsoleShowedNoApp) {
    struct Case {
        const char* name;
        const char* board;
        json manifest;
        bool warned;
    };
    // A panic counts as proof too, since a board that runs an app has left download mode. With the
    // check turned off or the console silent there is no such proof, and the operator is asked to
    // reset.
    const Case cases[] = {
        {"the written app booted", "esp32", json::object(), false},
        {"the app panicked", "esp32:fault=panic", json::object(), false},
        {"no boot check", "esp32", {{"boot_check", "off"}}, true},
        {"a quiet console", "esp32:fault=quiet", json::object(), true},
    };
    for (const Case& c : cases) {
        SimulatedBoards boards({c.board});
        ASSERT_TRUE(boards.ready());
        FlashJobHarness job;  // its state folder takes the program's flash log
        const Package package = write_package(job.root_.path(), "esp32", 32 * 1024, {}, c.manifest);
        const auto port = boards.ports()[0];
        // The test build takes its list of ports from this file, named by ORIEL_FAKE_PORTS, so the
        // variable must be set before the program starts.
        write_file(job.root_.path() / "ports", port + "\n");
        ScopedEnvironment fake_ports{"ORIEL_FAKE_PORTS", (job.root_.path() / "ports").string()};
        const auto run = run_program(FAKE_PORTS_CLI_PROGRAM,
                                     {"flash", "--firmware", package.folder.string(), "--port", port, "--json"});
        ASSERT_EQ(run.status, 0) << c.name << ": " << run.error_output;
        const auto warnings = std::ranges::count_if(run.lines, [](const std::string& line) {
            // Parsing without exceptions turns a line that is no JSON into a discarded value,
            // which is_object() then filters out.
            const auto event = json::parse(line, nullptr, false);
            return event.is_object() && event.value("event", "") == "flash-progress" &&
                   event["payload"].value("stage", "") == "warning" &&
                   event["payload"].value("message", "") == flashing::reset_by_hand_text;
        });
        // An exact count, so a warning given twice fails just like one that is missing.
        EXPECT_EQ(warnings, c.warned ? 1 : 0) << c.name << ": " << ::testing::PrintToString(run.lines);
    }
}

TEST(BuiltInFlasher, EachBoardOfABatchReportsItsOwnBoot) {
    SimulatedBoards boards({"esp32", "esp32:fault=panic", "esp32"});
    ASSERT_TRUE(boards.ready());
    FlashJobHarness job;
    const Package package = write_package(job.root_.path(), "esp32", 32 * 1024);
    const json args = {{"request",
                        {{"ports", boards.ports()},
                         {"firmware_path", package.folder.string()},
                         {"include_littlefs", false},
                         {"custom_baud", nullptr},
                         {"flasher", "built-in"}}}};
    const auto answer = job.call("flash_batch", args);
    ASSERT_TRUE(answer.ok) << answer.text;
    std::map<std::string, std::string> outcomes;
    for (const auto& event : job.emitter_.events()) {
        if (event.name != "batch-complete") continue;
        const auto payload = event.json();
        EXPECT_EQ(payload["success"], true);
        // Looks at the raw text, because nlohmann::json sorts keys when it parses and the order in
        // which they were sent would be lost.
        EXPECT_TRUE(event.payload.starts_with(R"({"port":)")) << event.payload;
        EXPECT_GT(event.payload.find(R"("boot":)"), event.payload.find(R"("mac":)"))
            << "appended after the board's facts";
        // Keyed by port, since the boards of a batch may finish in any order.
        outcomes[payload["port"]] = payload["boot"]["outcome"];
    }
    EXPECT_EQ(outcomes,
              (std::map<std::string, std::string>{
                  {boards.ports()[0], "booted"}, {boards.ports()[1], "failed"}, {boards.ports()[2], "booted"}}));
}

TEST(BuiltInFlasher, AStopDuringTheBootReadEndsTheJobAsCancelled) {
    // A silent console keeps the boot read waiting, which leaves time for the cancel to arrive
    // inside it.
    SimulatedBoards boards({"esp32:fault=quiet"});
    ASSERT_TRUE(boards.ready());
    FlashJobHarness job;
    const Package package = write_package(job.root_.path(), "esp32", 32 * 1024);
    std::jthread canceller;
    job.emitter_.on_event = [&job, &canceller](std::string_view, const json& payload) {
        if (payload.contains("message") && payload["message"] == "检查启动...") {
            canceller = std::jthread([&job] {
                // The message announces the boot check; the pause lets the job get into the read
                // before it is cancelled.
                std::this_thread::sleep_for(std::chrono::milliseconds{300});
                std::ignore = job.call("cancel_flash", json::object());
            });
        }
    };
    const auto answer = job.call("flash_esp32", request(boards.ports()[0], package));
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, "已取消");
    // The images were written and verified before the check began, so the flash is complete
    // although the job reports a cancel.
    EXPECT_TRUE(holds(boards.flash(0), package));
}

TEST(BuiltInFlasher, TheConsoleProgramPrintsEachBoardsBoot) {
    SimulatedBoards boards({"esp32", "esp32:fault=panic"});
    ASSERT_TRUE(boards.ready());
    FlashJobHarness job;  // its state folder takes the programs' flash log
    const Package package = write_package(job.root_.path(), "esp32", 32 * 1024);
    // Starts the program once with a --port for each entry, so the same call covers a single job
    // and a batch.
    const auto flash = [&](const std::vector<std::string>& ports) {
        std::vector<std::string> arguments = {"flash", "--firmware", package.folder.string(), "--flasher", "built-in"};
        for (const auto& port : ports) arguments.insert(arguments.end(), {"--port", port});
        return run_cli(arguments);
    };
    const auto good = flash({boards.ports()[0]});
    EXPECT_EQ(good.status, 0) << good.error_output;
    // The outcome comes under the result and its time.
    const auto result = std::ranges::find(good.lines, "固件烧录成功");
    // Guards the indexing below: if the text is not found the distance is 0, and result[1] and
    // result[2] would lie past the end.
    ASSERT_GE(std::distance(result, good.lines.end()), 3) << ::testing::PrintToString(good.lines);
    EXPECT_TRUE(result[1].starts_with("用时 ")) << result[1];
    EXPECT_EQ(result[2], "已启动: sample 1.0.0");

    const auto panicking = flash({boards.ports()[1]});
    EXPECT_EQ(panicking.status, 0) << "the write itself succeeded";
    EXPECT_TRUE(std::ranges::any_of(panicking.lines, [](const std::string& line) {
        return line.starts_with("启动失败: Guru Meditation Error: Core  0 panic'ed");
    })) << ::testing::PrintToString(panicking.lines);

    const auto both = flash(boards.ports());
    EXPECT_EQ(both.status, 0) << both.error_output;
    std::vector<std::string> ends;
    for (const auto& line : both.lines) {
        // Joins the port, which ends at the first space, to the part from the arrow on, dropping
        // what stands between them.
        if (line.find(" => ") != std::string::npos)
            ends.push_back(line.substr(0, line.find(' ')) + line.substr(line.find(" => ")));
    }
    ASSERT_EQ(ends.size(), 2u) << ::testing::PrintToString(both.lines);
    // The two jobs may end in either order. Sorting brings the lines into the order of the port
    // names, which the checks below expect.
    std::ranges::sort(ends);
    EXPECT_EQ(ends[0], boards.ports()[0] + " => 固件烧录成功 · 已启动: sample 1.0.0");
    EXPECT_TRUE(ends[1].starts_with(boards.ports()[1] + " => 固件烧录成功 · 启动失败: Guru Meditation Error"))
        << ends[1];
}

// A partition table with the NVS partition the values go to.
const AppPlacement with_nvs = {.table = {{"nvs", 1, 0x02, 0x9000, 0x6000}, {"factory", 0, 0x00, 0x10000, 0x100000}}};

// A serial number from the counter, the board's MAC and a row of the
// operator's CSV, as the package's NVS partition holds them.
const json serial_values = {{"partition", "nvs"},
                            {"namespace", "factory"},
                            {"values",
                             {{{"key", "serial"}, {"type", "string"}, {"from", "counter"}, {"format", "OF-{n:05}"}},
                              {{"key", "mac"}, {"type", "string"}, {"from", "mac"}},
                              {{"key", "name"}, {"type", "string"}, {"from", "csv"}, {"column", "name"}}}}};

std::map<std::string, std::string> nvs_strings(const std::string& flash) {
    std::map<std::string, std::string> strings;
    // Offset and size repeat the nvs row of with_nvs: 0x9000 + 0x6000 = 0xF000, below the app. A
    // change to that row has to be made here too.
    for (const auto& read : read_nvs(std::string_view(flash).substr(0x9000, 0x6000))) {
        EXPECT_EQ(read.space, "factory");
        strings[read.item.key] = read.item.bytes;
    }
    return strings;
}

TEST(BuiltInFlasher, SixteenBoardsEachGetTheirOwnSerialNumber) {
    SimulatedBoards boards({"esp32s3"}, {"--count", "16"});
    ASSERT_TRUE(boards.ready());
    FlashJobHarness job;
    // Where the program finds its packages, so that per_board_status finds this one.
    const Package package = write_package(job.root_ / "resources" / "firmware", "esp32s3", 64 * 1024, with_nvs,
                                          {{"per_board", serial_values}});
    std::string csv = "name\n";
    // Twenty rows for sixteen boards, so that the status at the end has four left to report.
    for (int i = 0; i < 20; ++i) csv += "board-" + std::to_string(i) + "\n";
    write_file(job.root_ / "boards.csv", csv);
    json args = {{"request",
                  {{"ports", boards.ports()},
                   {"firmware_path", package.folder.string()},
                   {"include_littlefs", false},
                   {"custom_baud", nullptr},
                   {"flasher", "built-in"},
                   {"values_csv", (job.root_ / "boards.csv").string()}}}};
    const auto answer = job.call("flash_batch", args);
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(json::parse(answer.text)["failed"], json::array());

    std::map<std::string, json> told;  // port: its batch-complete's per_board
    // The events are sorted by port, because which board gets which number depends on how the
    // parallel jobs run.
    for (const auto& event : job.emitter_.events()) {
        if (event.name == "batch-complete") told[event.json()["port"]] = event.json()["per_board"];
    }
    std::set<std::string> serials, names;
    for (std::size_t i = 0; i < 16; ++i) {
        const auto flash = boards.flash(i);
        // holds() would fail here, since the NVS partition is written besides the package's
        // images. The app's own range is compared instead.
        EXPECT_EQ(flash.substr(0x10000, package.images[2].second.size()), package.images[2].second) << i;
        // What the firmware would read with nvs_get_str is what the event told.
        auto stored = nvs_strings(flash);
        // If no event came for this port, the lookup adds a null entry and the next line stops the
        // test.
        const auto& event = told[boards.ports()[i]];
        ASSERT_TRUE(event.is_object()) << i;
        // Compares the complete set of keys and values, so a value that is stored but not told, or
        // told but not stored, fails.
        EXPECT_EQ(event, json(stored)) << i;
        serials.insert(stored["serial"]);
        names.insert(stored["name"]);
    }
    std::set<std::string> expected;
    // Pads to five digits like the format "OF-{n:05}": 9 becomes OF-00009 and 10 becomes OF-00010.
    for (int n = 1; n <= 16; ++n) expected.insert("OF-" + std::string(n < 10 ? "0000" : "000") + std::to_string(n));
    EXPECT_EQ(serials, expected) << "each number once, none skipped";
    EXPECT_EQ(names.size(), 16u);

    // What the factory page shows next: number 17, four of the twenty rows left.
    const auto status =
        job.call("per_board_status",
                 {{"role", "esp32s3"}, {"version", "1.0.0"}, {"values_csv", (job.root_ / "boards.csv").string()}});
    ASSERT_TRUE(status.ok) << status.text;
    EXPECT_EQ(json::parse(status.text), json::parse(R"({"next": {"serial": "OF-00017"}, "range": null,
        "station": null, "csv_rows_left": 4, "exhausted": null})"));

    std::ifstream log(job.root_ / "state" / "oriel-flint" / "flash-log.csv");
    std::string line;
    std::getline(log, line);
    EXPECT_TRUE(line.ends_with(",per_board\r")) << line;
    std::size_t logged = 0;
    while (std::getline(log, line)) {
        // The field is quoted as a whole and its inner quotes are doubled, as CSV asks, hence
        // serial=""OF-... in the raw line. The numbers 1 to 16 share the start OF-000.
        if (line.find(R"("serial=""OF-000)") != std::string::npos) ++logged;
    }
    EXPECT_EQ(logged, 16u);
}

TEST(BuiltInFlasher, ABoardThatFailsAfterItsNumberWasTakenKeepsItAsUsed) {
    FlashJobHarness job;
    const Package package =
        write_package(job.root_.path(), "esp32", 64 * 1024, with_nvs, {{"per_board", serial_values}});
    write_file(job.root_ / "boards.csv", "name\nfirst\nsecond\n");
    // Given beside the request, as per_board_status takes it.
    auto with_csv = [&](const std::string& port) {
        auto args = request(port, package);
        args["values_csv"] = (job.root_ / "boards.csv").string();
        return args;
    };
    {
        // This board breaks off after the values were taken, while its app is being written.
        SimulatedBoards unplugged({"esp32:fault=unplug:4"});
        ASSERT_TRUE(unplugged.ready());
        const auto answer = job.call("flash_esp32", with_csv(unplugged.ports()[0]));
        ASSERT_FALSE(answer.ok);
        const auto complete = job.emitter_.events().back().json();
        // The failed job still tells which number and row it used up, so the gap in the series can
        // be explained later.
        EXPECT_EQ(complete["per_board"]["serial"], "OF-00001");
        EXPECT_EQ(complete["per_board"]["name"], "first");
    }
    SimulatedBoards boards({"esp32"});
    ASSERT_TRUE(boards.ready());
    const auto answer = job.call("flash_esp32", with_csv(boards.ports()[0]));
    // The same harness keeps the counter and the CSV's progress, so the second board gets number 2
    // and the second row instead of those of the failed one.
    ASSERT_TRUE(answer.ok) << answer.text;
    const auto stored = nvs_strings(boards.flash(0));
    EXPECT_EQ(stored.at("serial"), "OF-00002");
    EXPECT_EQ(stored.at("name"), "second");

    // Records end in CR LF; a failure's message may hold line feeds of its own.
    std::ifstream log(job.root_ / "state" / "oriel-flint" / "flash-log.csv", std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(log), {});
    std::vector<std::string> lines;
    // Splits on CR LF only, so a bare line feed inside a message stays within its record. For
    // "a\r\nb\r\n" `at` goes from 0 to 3 to 6, and the search then ends the loop.
    for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
        lines.push_back(text.substr(at, end - at));
    }
    // The header and one record for each of the two jobs; lines[1] is the failed one.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[1].find(std::string("(") + flashing::values_kept_text + ")"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find(R"(serial=""OF-00001"")"), std::string::npos) << lines[1];

    // Both rows used: the next board is refused before anything is written.
    SimulatedBoards third({"esp32"});
    ASSERT_TRUE(third.ready());
    const auto refused = job.call("flash_esp32", with_csv(third.ports()[0]));
    ASSERT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, per_board::rows_used_up_text);
    EXPECT_EQ(third.flash(0).find_first_not_of('\xFF'), std::string::npos) << "nothing was written";
}

TEST(BuiltInFlasher, PerBoardValuesAreTheBuiltInFlashersOnly) {
    FlashJobHarness job;
    const Package package =
        write_package(job.root_.path(), "esp32", 64 * 1024, with_nvs, {{"per_board", serial_values}});
    SimulatedBoards boards({"esp32"});
    ASSERT_TRUE(boards.ready());
    // The manifest asks for per-board values, which this other flasher cannot write, so the job
    // has to be refused instead of leaving a board without them.
    const auto answer = job.call("flash_esp32", request(boards.ports()[0], package, "espflash"));
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, flashing::board_values_builtin_only_text);
}

TEST(BuiltInFlasher, ABoardWhoseMacCannotBeReadIsRefusedBeforeAnythingIsErasedOrIssued) {
    FlashJobHarness job;
    // A single row makes the last part of the test strict: had the refused job used it, the second
    // job would find no row left.
    write_file(job.root_ / "boards.csv", "name\nfirst\n");
    auto with_csv = [&](const std::string& port, const Package& package) {
        auto args = request(port, package);
        args["values_csv"] = (job.root_ / "boards.csv").string();
        return args;
    };
    // A ROM in secure download mode reads no eFuse: the board names no MAC.
    SimulatedBoards secure({"esp32s3:secure=1"});
    ASSERT_TRUE(secure.ready());
    const Package package =
        write_package(job.root_.path(), "esp32s3", 64 * 1024, with_nvs, {{"per_board", serial_values}});
    const auto refused = job.call("flash_esp32", with_csv(secure.ports()[0], package));
    ASSERT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, per_board::mac_unreadable_text);
    EXPECT_FALSE(job.emitter_.events().back().json().contains("per_board")) << "no values were taken";
    for (const auto& line : secure.record(0)) {
        EXPECT_EQ(line.find("BEGIN"), std::string::npos) << line;
        EXPECT_EQ(line.find("erased"), std::string::npos) << line;
    }
    EXPECT_EQ(secure.flash(0).find_first_not_of('\xFF'), std::string::npos) << "nothing was written";

    // The same role's values without the MAC are written to that board, unverified as
    // it allows, with the first number and row: the refusal took neither.
    auto no_mac = serial_values;
    // Index 1 is the MAC in serial_values; the counter and the CSV name remain, and neither needs
    // to read the board.
    no_mac["values"].erase(1);
    // A root of its own, because chip and version are the same and the first package's folder
    // would be overwritten.
    const Package plain = write_package(job.root_ / "plain", "esp32s3", 64 * 1024, with_nvs, {{"per_board", no_mac}});
    const auto written = job.call("flash_esp32", with_csv(secure.ports()[0], plain));
    ASSERT_TRUE(written.ok) << written.text;
    EXPECT_EQ(nvs_strings(secure.flash(0)),
              (std::map<std::string, std::string>{{"serial", "OF-00001"}, {"name", "first"}}));
}

TEST(BuiltInFlasher, TheConsoleProgramPrintsEachBoardsValues) {
    SimulatedBoards boards({"esp32"}, {"--count", "3"});
    ASSERT_TRUE(boards.ready());
    FlashJobHarness job;  // its state folder takes the programs' counters
    const Package package =
        write_package(job.root_.path(), "esp32", 32 * 1024, with_nvs, {{"per_board", serial_values}});
    write_file(job.root_ / "boards.csv", "name\nfirst\nsecond\nthird\n");
    const auto flash = [&](const std::vector<std::string>& ports) {
        std::vector<std::string> arguments = {"flash",
                                              "--firmware",
                                              package.folder.string(),
                                              "--flasher",
                                              "built-in",
                                              "--values",
                                              (job.root_ / "boards.csv").string()};
        for (const auto& port : ports) arguments.insert(arguments.end(), {"--port", port});
        return run_cli(arguments);
    };
    const auto contains = [](const std::vector<std::string>& lines, const std::string& part) {
        return std::ranges::any_of(lines,
                                   [&](const std::string& line) { return line.find(part) != std::string::npos; });
    };
    const auto one = flash({boards.ports()[0]});
    EXPECT_EQ(one.status, 0) << one.error_output;
    // Values are printed in the manifest's order. The board's MAC is not known to the test, so the
    // line is checked in two parts around it.
    EXPECT_TRUE(contains(one.lines, "每板数据: serial=OF-00001 mac=")) << ::testing::PrintToString(one.lines);
    EXPECT_TRUE(contains(one.lines, " name=first")) << ::testing::PrintToString(one.lines);

    const auto two = flash({boards.ports()[1], boards.ports()[2]});
    EXPECT_EQ(two.status, 0) << two.error_output;
    // Either board of the pair may be given 2 or 3, so the test asks that both numbers appear and
    // not on which port.
    EXPECT_TRUE(contains(two.lines, "每板数据: serial=OF-00002")) << ::testing::PrintToString(two.lines);
    EXPECT_TRUE(contains(two.lines, "每板数据: serial=OF-00003")) << ::testing::PrintToString(two.lines);
}

// A rate the line cannot take is refused before the board hears anything:
// sent as CHANGE_BAUDRATE first, it would only show as a board gone silent.
TEST(BuiltInFlasher, ARateTheLineCannotTakeIsRefusedBeforeAnyCommand) {
    SimulatedBoards boards({"esp32"});
    ASSERT_TRUE(boards.ready());
    FlashJobHarness job;
    const Package package = write_package(job.root_.path(), "esp32");
    // Covers an uncommon rate, a tiny one, zero and a very high one. All four run against the same
    // board, so its record must still hold no command after the last.
    for (const std::uint32_t baud : {12345u, 1u, 0u, 4000000u}) {
        SCOPED_TRACE(baud);
        auto args = request(boards.ports()[0], package);
        args["request"]["custom_baud"] = baud;
        const auto answer = job.call("flash_esp32", args);
        ASSERT_FALSE(answer.ok);
        EXPECT_EQ(answer.text, "串口 " + boards.ports()[0] + " 不支持波特率 " + std::to_string(baud));
        for (const auto& line : boards.record(0)) EXPECT_FALSE(json::parse(line).contains("command")) << line;
    }
    // The line is left at the rate it runs at: the next job at a rate it takes writes the board.
    auto args = request(boards.ports()[0], package);
    args["request"]["custom_baud"] = 460800;
    const auto answer = job.call("flash_esp32", args);
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_TRUE(holds(boards.flash(0), package));
}

// The console program started with its standard output on a pipe, so that a
// test can see how far its jobs are and send it signals.
class CliProcess {
public:
    explicit CliProcess(std::vector<std::string> args) {
        // The program's own path has to be the first argument, as for any started process.
        args.insert(args.begin(), CLI_PROGRAM);
        const auto child = start_with_output(std::move(args));
        pid_ = child.pid;
        out_ = child.out;
    }
    // The object owns a child process and an open stream. A copy would kill the child and close
    // the stream a second time.
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;
    ~CliProcess() {
        // Keeps a failed assertion from leaving the program running. After wait() the process id
        // has been given back and may belong to another process, so it must not be signalled any
        // more.
        if (pid_ > 0 && !waited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ != nullptr) std::fclose(out_);
    }

    // Reads lines until `count` of them hold `text`; false when the output ends first.
    // Until `count` lines of its output have passed `wanted`.
    template <class Wanted>
    bool wait_for(const Wanted& wanted, std::size_t count = 1) {
        char buffer[4096];
        // `count` is tested before reading, so no further line is awaited once the last match has
        // come; otherwise the call could block while the job runs on. A line longer than the
        // buffer is handed over in pieces.
        while (count > 0 && std::fgets(buffer, sizeof buffer, out_) != nullptr) {
            if (wanted(std::string_view(buffer))) --count;
        }
        return count == 0;
    }
    void signal(int number) const { ::kill(pid_, number); }
    // The wait status.
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // Tells the destructor that the child is already reaped.
        waited_ = true;
        return status;
    }

private:
    pid_t pid_ = -1;
    std::FILE* out_ = nullptr;
    bool waited_ = false;
};

// The last command a board's record holds.
std::string last_command(const std::vector<std::string>& record) {
    // Searches from the end, passing over entries that are no commands, such as notes on erased
    // ranges. The result is empty if the board heard none.
    for (auto line = record.rbegin(); line != record.rend(); ++line) {
        const auto entry = json::parse(*line);
        if (entry.contains("command")) return entry["command"];
    }
    return "";
}

// A signal that ends the console program while boards are written mid-image:
// each job ends as a cancel ends it, so every board is sent out of download
// mode and every job leaves its line in the flash log, before the program
// ends with the status its signal gives.
TEST(BuiltInFlasher, ASignalThatEndsTheConsoleProgramFirstEndsEachJobAsACancelDoes) {
    const struct {
        const char* name;
        std::vector<int> signals;
        std::size_t boards;
        int status_signal;  // what ends the program; 0: it exits 130 on its own
    } cases[] = {
        {"SIGTERM to one job", {SIGTERM}, 1, SIGTERM},
        {"SIGHUP to one job", {SIGHUP}, 1, SIGHUP},
        {"a second SIGINT to one job", {SIGINT, SIGINT}, 1, SIGINT},
        {"SIGINT to a flash of two ports", {SIGINT}, 2, SIGINT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The time model keeps each job inside its app for seconds.
        SimulatedBoards boards({"esp32"}, {"--count", std::to_string(c.boards), "--timing"});
        ASSERT_TRUE(boards.ready());
        TempDir root;
        // The child inherits the environment, so this must be set before it starts. Its log then
        // lands under the test's own folder.
        ScopedEnvironment state("XDG_STATE_HOME", (root / "state").string());
        const Package package = write_package(root.path(), "esp32", 400 * 1024);
        std::vector<std::string> args = {"flash", "--json", "--firmware", package.folder.string()};
        for (const auto& port : boards.ports()) {
            args.push_back("--port");
            args.push_back(port);
        }
        CliProcess cli(args);
        // Past the app's first block, whatever the loader's block size makes its steps.
        const auto app_under_way = [](std::string_view line) {
            // The opening quote ties the search to the start of a JSON message. The 0% line is
            // left out because it may come before anything of the app was sent.
            return line.find("\"app.bin: ") != std::string_view::npos &&
                   line.find("\"app.bin: 0%\"") == std::string_view::npos;
        };
        ASSERT_TRUE(cli.wait_for(app_under_way, c.boards)) << "the jobs never reached their app";
        for (const int signal : c.signals) cli.signal(signal);
        const int status = cli.wait();
        // Two SIGINTs may race with the job's end. If the first has already finished it, the
        // program exits by itself with 130, which is 128 plus SIGINT's number 2; otherwise the
        // second signal ends it.
        if (c.status_signal == SIGINT && WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 130);  // the first SIGINT's cancel ended the job before the second came
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), c.status_signal) << strsignal(WTERMSIG(status));
        }

        // Records end in CR LF; the message's own line break is a bare LF inside its quotes.
        std::ifstream log(root / "state" / "oriel-flint" / "flash-log.csv", std::ios::binary);
        const std::string all((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        std::vector<std::string> lines;
        for (std::size_t at = 0, end; (end = all.find("\r\n", at)) != std::string::npos; at = end + 2) {
            lines.push_back(all.substr(at, end - at));
        }
        // One more than the boards, for the header. The records may come in any order, which does
        // not matter below because each must hold the same message.
        ASSERT_EQ(lines.size(), c.boards + 1) << "a log line for every job";
        for (std::size_t i = 0; i < c.boards; ++i) {
            EXPECT_EQ(last_command(boards.record(i)), "FLASH_DEFL_END") << "board " << i << " left in download mode";
            // The job's time in milliseconds follows the message.
            EXPECT_NE(lines[i + 1].find(",false,\"烧录失败: 已取消\n该板未写完\","), std::string::npos) << lines[i + 1];
            EXPECT_FALSE(holds(boards.flash(i), package)) << "board " << i << " was written to its end";
        }
    }
}

// The console program killed outright (SIGKILL, as a crash or a pulled plug
// ends it) after its job took the board's serial number and while it writes
// the board: the number was synced before the write began, so the next job
// gets the one after it.
TEST(BuiltInFlasher, AJobKilledBetweenTakingItsNumberAndWritingNeverIssuesItAgain) {
    SimulatedBoards boards({"esp32"}, {"--timing"});  // seconds inside the app
    ASSERT_TRUE(boards.ready());
    TempDir root;
    ScopedEnvironment state("XDG_STATE_HOME", (root / "state").string());
    auto counted = serial_values;
    // Index 2 is the CSV name; without it the command line needs no --values.
    counted["values"].erase(2);  // counter and MAC: no CSV to give
    const Package package = write_package(root.path(), "esp32", 400 * 1024, with_nvs, {{"per_board", counted}});
    const std::vector<std::string> args = {"flash",     "--json",   "--firmware", package.folder.string(),
                                           "--flasher", "built-in", "--port",     boards.ports()[0]};
    {
        CliProcess cli(args);
        bool taken = false;
        const auto app_under_way = [&](std::string_view line) {
            // Remembers whether the number was printed in any line so far. It is updated before
            // the return because wait_for stops at the first app line, so a number announced later
            // would leave `taken` false.
            taken = taken || line.find("每板数据: serial=OF-00001") != std::string_view::npos;
            return line.find("\"app.bin: ") != std::string_view::npos &&
                   line.find("\"app.bin: 0%\"") == std::string_view::npos;
        };
        ASSERT_TRUE(cli.wait_for(app_under_way)) << "the job never reached its app";
        ASSERT_TRUE(taken) << "the number is taken before the images are written";
        // SIGKILL cannot be caught, so the program gets no chance to save anything. What the next
        // run knows about the counter must already be on disk.
        cli.signal(SIGKILL);
        const int status = cli.wait();
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    }
    EXPECT_FALSE(holds(boards.flash(0), package)) << "the board was written to its end";

    // Same arguments, board and state folder as the killed run, so the stored counter alone
    // decides between OF-00001 and OF-00002.
    const auto again = run_cli(args);
    ASSERT_EQ(again.status, 0) << again.error_output;
    EXPECT_EQ(nvs_strings(boards.flash(0)).at("serial"), "OF-00002");
}

}  // namespace
}  // namespace oriel::testing
