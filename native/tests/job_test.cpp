#include "flashing/job.hpp"

#include "commands/events.hpp"
#include "flashing/runners.hpp"
#include "platform/folder_hold.hpp"
#include "platform/port_lock.hpp"
#include "support/esp_images.hpp"
#include "support/flashing_job.hpp"
#include "support/special_files.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace oriel::flashing {
namespace {

using nlohmann::json;

class JobTest : public ::testing::Test, protected testing::FlashJobHarness {
protected:
    // The four entries cover the ways an image can be listed. An offset without 0x is still
    // hexadecimal, so 10000 means 0x10000. A null fs is the same as none. Only the exact spelling
    // "littlefs" makes an image optional; "LittleFS" is written like any other, so a plain job
    // writes three of the four.
    const json images = json::array({{{"offset", "0x1000"}, {"path", "boot.bin"}},
                                     {{"offset", "10000"}, {"path", "app.bin"}, {"fs", nullptr}},
                                     {{"offset", "0x290000"}, {"path", "fs.bin"}, {"fs", "littlefs"}},
                                     {{"offset", "0x300000"}, {"path", "other.bin"}, {"fs", "LittleFS"}}});

    // The tool's arguments are write-bin, --port, the port, --baud, the rate, the offset and the
    // file, so index 6 is the image. Other tests use index 4 for the rate and 5 for the offset.
    std::vector<std::string> written_files() const {
        std::vector<std::string> files;
        for (const auto& run : tool_.runs()) {
            files.push_back(testing::utf8_path(run["args"][6].get<std::string>()).filename().string());
        }
        return files;
    }
};

// Flashing takes the span from 10 to 90 percent, shared equally by the images. Announcing image i
// of n gives 10 + 80 * i / n, so the first of three shows 36.67. A tool line at 50% gives 10 + 80
// * (i - 1 + 0.5) / n, so the same image shows 23.33 there. The payloads are compared as text, so
// key order and printed digits count too.
TEST_F(JobTest, SuccessfulJobSendsEveryStageInOrder) {
    tool_.script("out 50%\n");
    // The local variable hides the harness's method of the same name, hence the explicit this.
    const auto package = this->package(images, 921600);
    const auto answer = call(request(package));
    EXPECT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(answer.text, "null");

    std::vector<std::string> payloads;
    for (const auto& event : emitter_.events()) payloads.push_back(event.name + " " + event.payload);
    EXPECT_EQ(
        payloads,
        (std::vector<std::string>{
            R"j(flash-progress {"stage":"preparing","current":0,"total":100,"percentage":0.0,"message":"准备烧录..."})j",
            R"j(flash-progress {"stage":"verifying","current":0,"total":100,"percentage":5.0,"message":"验证文件完整性..."})j",
            R"j(flash-progress {"stage":"connecting","current":0,"total":100,"percentage":10.0,"message":"连接到 )j" +
                testing::test_port() + R"j( (921600)"})j",
            R"j(flash-progress {"stage":"flashing","current":1,"total":3,"percentage":36.666664,"message":"烧录 boot.bin (1/3)"})j",
            R"j(flash-progress {"stage":"flashing","current":1,"total":3,"percentage":23.333332,"message":"boot.bin: 50%"})j",
            R"j(flash-progress {"stage":"flashing","current":2,"total":3,"percentage":63.333332,"message":"烧录 app.bin (2/3)"})j",
            R"j(flash-progress {"stage":"flashing","current":2,"total":3,"percentage":50.0,"message":"app.bin: 50%"})j",
            R"j(flash-progress {"stage":"flashing","current":3,"total":3,"percentage":90.0,"message":"烧录 other.bin (3/3)"})j",
            R"j(flash-progress {"stage":"flashing","current":3,"total":3,"percentage":76.666664,"message":"other.bin: 50%"})j",
            R"j(flash-progress {"stage":"completed","current":3,"total":3,"percentage":100.0,"message":"烧录完成！"})j",
            R"j(flash-complete {"message":"固件烧录成功","success":true})j",
        }));
    const auto runs = tool_.runs();
    ASSERT_EQ(runs.size(), 3u);
    // The manifest's 10000 arrives at the tool as 0x10000, and the file as a full path.
    EXPECT_EQ(runs[1]["args"], json({"write-bin", "--port", testing::test_port(), "--baud", "921600", "0x10000",
                                     (package / "app.bin").string()}));
}

TEST_F(JobTest, LittleFsImageOnlyWhenAskedFor) {
    // The third argument names files left out of the package folder. The job still succeeds, which
    // shows that an image not selected is not even checked for existence.
    ASSERT_TRUE(call(request(package(images, 115200, {"fs.bin"}))).ok);  // not selected, so not looked up
    EXPECT_EQ(written_files(), (std::vector<std::string>{"boot.bin", "app.bin", "other.bin"}));

    // A fresh control starts with no recorded runs, so the three runs of the first job do not mix
    // with the four of the second.
    testing::StandInControl second_job;
    ASSERT_TRUE(call(request(package(images), true)).ok);
    EXPECT_EQ(second_job.runs().size(), 4u);
    // With LittleFS asked for, the image takes its place in the manifest's order, third, and is
    // not put at the end.
    EXPECT_EQ(second_job.runs()[2]["args"][5], "0x290000");
}

// Null and an absent key both fall back to the manifest's 115200. Zero is a given value and not a
// sign for none, and the largest 32-bit number, 4294967295, passes through without turning
// negative or being cut.
TEST_F(JobTest, BaudComesFromTheRequestWhenGiven) {
    const auto package = this->package(json::array({{{"offset", "0x0"}, {"path", "a.bin"}}}), 115200);
    const struct {
        json custom_baud;
        const char* baud;
    } cases[] = {{nullptr, "115200"}, {460800, "460800"}, {0, "0"}, {4294967295u, "4294967295"}};
    for (const auto& c : cases) {
        // Each case has its own control, so the first recorded run belongs to this job.
        testing::StandInControl tool;
        auto args = request(package);
        args["request"]["custom_baud"] = c.custom_baud;
        ASSERT_TRUE(call(args).ok);
        EXPECT_EQ(tool.runs().at(0)["args"][4], c.baud);
    }
    testing::StandInControl tool;
    auto args = request(package);
    args["request"].erase("custom_baud");
    ASSERT_TRUE(call(args).ok);
    EXPECT_EQ(tool.runs().at(0)["args"][4], "115200");
}

// The only image is a LittleFS one that was not asked for, which leaves nothing to write. The
// total is then 0, and the job must go straight from connecting to completed without a flashing
// stage or a division by that total.
TEST_F(JobTest, PackageWithNothingSelectedStillCompletes) {
    const auto answer =
        call(request(package(json::array({{{"offset", "0x0"}, {"path", "fs.bin"}, {"fs", "littlefs"}}}))));
    EXPECT_TRUE(answer.ok);
    EXPECT_TRUE(tool_.runs().empty());
    EXPECT_EQ(emitter_.stages(),
              (std::vector<std::string>{"preparing", "verifying", "connecting", "completed", "complete"}));
    // The first three events are preparing, verifying and connecting, so index 3 is the completed
    // stage.
    EXPECT_EQ(emitter_.events().at(3).payload,
              R"j({"stage":"completed","current":0,"total":0,"percentage":100.0,"message":"烧录完成！"})j");
}

// A missing or malformed manifest ends the job before its first event, while a missing image is
// found during verifying. In none of these cases does a flash-complete event follow; the page
// learns of the failure from the answer alone.
TEST_F(JobTest, FailuresBeforeTheTool) {
    const auto missing_manifest = root_ / "firmware" / "empty";
    std::filesystem::create_directories(missing_manifest);
    const auto package = this->package(images, 115200, {"app.bin"});
    const auto broken = root_ / "broken";
    testing::write_file(broken / "manifest.json", R"({"name":"x"})");

    const struct {
        std::filesystem::path folder;
        std::string error;
        std::vector<std::string> stages;
    } cases[] = {
        {missing_manifest, "Manifest file not found: " + (missing_manifest / "manifest.json").string(), {}},
        {broken, "missing field `version`", {}},
        {package, "Firmware file not found: " + (package / "app.bin").string(), {"preparing", "verifying"}},
    };
    for (const auto& c : cases) {
        emitter_.clear();
        const auto answer = call(request(c.folder));
        EXPECT_FALSE(answer.ok);
        // Only the start is compared, because the text about a malformed manifest goes on after
        // the part listed here.
        EXPECT_TRUE(answer.text.starts_with(c.error)) << answer.text;
        EXPECT_EQ(emitter_.stages(), c.stages);
    }
    EXPECT_TRUE(tool_.runs().empty());
}

TEST_F(JobTest, ManifestThatCannotBeCheckedSaysWhyNotThatItIsMissing) {
#ifdef _WIN32
    GTEST_SKIP() << "making a link takes a privilege on Windows, and wine cannot make one";
#endif
    // A link to itself: the system cannot tell whether the file is there.
    const auto looped = root_ / "looped";
    std::filesystem::create_directories(looped);
    // A relative link target is resolved from the link's own folder, so this link leads back to
    // itself. Looking it up fails with an error other than not found, and the answer has to say
    // so.
    std::filesystem::create_symlink("manifest.json", looped / "manifest.json");
    const auto answer = call(request(looped));
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, "Too many levels of symbolic links: " + (looped / "manifest.json").string());
    EXPECT_TRUE(emitter_.stages().empty());
}

#ifndef _WIN32
// A manifest or a selected image that is a FIFO, a device or a folder stops
// the job before the tool, and is only looked at: the open of a FIFO waits
// for a writer, and the open of a serial port can reset a board.
TEST_F(JobTest, WhatIsNotARegularFileStopsTheJobUnopened) {
    const struct {
        const char* file;
        std::vector<std::string> stages;
    } cases[] = {
        {"manifest.json", {}},
        {"app.bin", {"preparing", "verifying"}},
    };
    for (const auto& c : cases) {
        emitter_.clear();
        const auto package = this->package(images);
        // The regular file made with the package has to go first, since a FIFO cannot be created
        // over it.
        std::filesystem::remove(package / c.file);
        testing::make_fifo(package / c.file);
        // The watch starts after the FIFO exists and before the job runs, so any open it reports
        // was made by the job.
        const testing::OpenWatch watch(package / c.file);

        bridge::Answer answer{false, {}};
        // The job runs under a time limit, because opening a FIFO that has no writer would block
        // and hang the whole test.
        testing::finishes_quickly(package / c.file, [&] { answer = call(request(package)); });
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text, "Not a regular file: " + (package / c.file).string());
        EXPECT_EQ(emitter_.stages(), c.stages) << c.file;
        EXPECT_FALSE(watch.opened()) << c.file;
        std::filesystem::remove(package / c.file);
    }
    // A device named by a manifest: one the test may open without harm stands for a serial port.
    const auto package = this->package(images);
    std::filesystem::remove(package / "boot.bin");
    // The type that counts is that of the link's target: a link to a device is refused just as the
    // device would be.
    std::filesystem::create_symlink("/dev/null", package / "boot.bin");
    const auto answer = call(request(package));
    EXPECT_EQ(answer.text, "Not a regular file: " + (package / "boot.bin").string());
    EXPECT_TRUE(tool_.runs().empty());
}
#endif

// The job holds its package while the tool writes it: replacing the version
// (pack --force) is refused until the job has ended, so the board never gets
// the old bootloader with the new app.
TEST_F(JobTest, PackageCannotBeReplacedWhileItsJobRuns) {
    using platform::FolderHold;
    const testing::TempDir meeting;  // the tool leaves a file here once it runs, and waits for a second one
    // The script makes the tool drop a file into the meeting folder and then wait for a second
    // one, which keeps the job running for as long as the test needs.
    tool_.script("gather " + meeting.path().string() + " 2 10000\n");
    const auto package = this->package(json::array({{{"offset", "0x1000"}, {"path", "boot.bin"}}}));
    // The job needs a thread of its own, because the call returns only when the tool has ended and
    // the test has to act before that.
    auto job = std::async(std::launch::async, [&] { return call(request(package)); });
    // Waits at most 1000 times 10 ms, ten seconds, for the tool's file. Trying for the hold
    // earlier could succeed simply because the job had not yet taken its own.
    for (int waited = 0; std::filesystem::is_empty(meeting.path()) && waited < 1000; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(std::filesystem::is_empty(meeting.path())) << "the tool never started";

    // Exclusive is the mode that replacing a package needs. The refusal comes at once and has the
    // kind busy, so the caller can tell a running job from a broken folder.
    const auto replacing = FolderHold::take(package, FolderHold::Mode::exclusive);
    ASSERT_FALSE(replacing.has_value());
    EXPECT_EQ(replacing.error().kind, oriel::ErrorKind::busy) << replacing.error().text;

    // This is the second file the tool waits for, and it lets the job finish.
    testing::write_file(meeting / "go", "");
    EXPECT_TRUE(job.get().ok);
    // The same request now succeeds, so the job gave up its hold when it ended.
    EXPECT_TRUE(FolderHold::take(package, FolderHold::Mode::exclusive).has_value());
}

// A package that would leave the device unbootable never reaches the tool;
// the LittleFS image counts only when it is written.
TEST_F(JobTest, RefusesWhatWouldCertainlyCorruptTheDevice) {
    // An image covers the addresses from its offset up to, but not including, offset plus size.
    // The bootloader is 0x8000 bytes at 0x1000 and ends at 0x9000, so an app at 0x8000 overlaps
    // it. An app of 0x2000 bytes at 0x3ff000 ends at 0x401000, past the 4 MB mark of 0x400000. The
    // text "image" is five bytes, hence the end 0x290005. The last two cases are the same package
    // and differ only in whether LittleFS is written.
    const struct {
        const char* what;
        std::string app_offset;
        std::string app;
        bool include_littlefs;
        std::string error;  // empty: the job runs
    } cases[] = {
        {"app over the bootloader", "0x8000", "image", false,
         "app.bin: overlaps boot.bin: it starts at 0x8000, boot.bin runs from 0x1000 to 0x9000"},
        {"app past the end of the flash", "0x3ff000", std::string(0x2000, 'a'), false,
         "app.bin: ends at 0x401000, beyond the end of the 4MB flash (0x400000)"},
        {"app built for another chip", "0x10000", testing::esp_image(testing::esp32s3_id), false,
         "app.bin: built for esp32s3 (chip id 0x9), the package is for esp32"},
        {"app over the LittleFS image, which is written", "0x290000", "image", true,
         "fs.bin: overlaps app.bin: it starts at 0x290000, app.bin runs from 0x290000 to 0x290005"},
        {"app over the LittleFS image, which is not written", "0x290000", "image", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        emitter_.clear();
        const auto package =
            this->package(json::array({{{"offset", "0x1000"}, {"path", "boot.bin"}},
                                       {{"offset", c.app_offset}, {"path", "app.bin"}},
                                       {{"offset", "0x290000"}, {"path", "fs.bin"}, {"fs", "littlefs"}}}));
        // Replaces the harness's small default contents, since these cases depend on exact sizes
        // and on the chip named in an image's header.
        testing::write_file(package / "boot.bin", std::string(0x8000, 'b'));
        testing::write_file(package / "app.bin", c.app);
        // The tool's record grows over all the cases, so each one is measured from this mark.
        const auto runs_before = tool_.runs().size();

        const auto answer = call(request(package, c.include_littlefs));
        if (c.error.empty()) {
            EXPECT_TRUE(answer.ok) << answer.text;
            // Two more runs, for the bootloader and the app; the LittleFS image was not selected.
            EXPECT_EQ(tool_.runs().size(), runs_before + 2);
            continue;
        }
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text, c.error);
        // The refusal falls within verifying: the port is not approached, and no flash-complete
        // event is sent.
        EXPECT_EQ(emitter_.stages(), (std::vector<std::string>{"preparing", "verifying"}));
        EXPECT_EQ(tool_.runs().size(), runs_before);
    }
}

// The failure shows both in the command's answer and in a flash-complete event, where the same
// text follows a prefix. There is only one flashing stage although three images were selected, so
// the first failure ends the job and the remaining images are not tried.
TEST_F(JobTest, ToolFailureIsReportedTwice) {
    tool_.script("err no device\nexit 1\n");
    const auto answer = call(request(package(images)));
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, "espflash 执行失败:\nSTDERR: no device\n\nSTDOUT: ");
    const auto events = emitter_.events();
    EXPECT_EQ(emitter_.stages(),
              (std::vector<std::string>{"preparing", "verifying", "connecting", "flashing", "complete"}));
    EXPECT_EQ(events.back().json(), json({{"message", "烧录失败: " + answer.text}, {"success", false}}));
}

// The chip and MAC address that the tool prints are added to the outcome whether the job succeeded
// or failed. When the tool prints neither, the keys are left out altogether and not sent empty.
TEST_F(JobTest, OutcomeNamesTheBoardTheToolReported) {
    const struct {
        const char* script;
        bool success;
        json board;
    } cases[] = {
        {"real ok 4 0 esp32s3\n", true, {{"chip", "ESP32-S3"}, {"mac", "24:0a:c4:12:34:56"}}},
        {"real fail 4 0 esp32c3\n", false, {{"chip", "ESP32-C3"}, {"mac", "24:0a:c4:12:34:56"}}},
        // A tool that names no board: the outcome as it always was.
        {"out 50%\n", true, json::object()},
    };
    const auto package = this->package(images);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // Setting a script replaces the one before, so each case sees only its own.
        tool_.script(c.script);
        emitter_.clear();
        const auto answer = call(request(package));
        EXPECT_EQ(answer.ok, c.success) << answer.text;
        const auto complete = emitter_.events().back();
        ASSERT_EQ(complete.name, "flash-complete");
        // The board's keys are the starting point and the message and result are added to them, so
        // an empty object gives the plain outcome.
        auto expected = c.board;
        expected["message"] = c.success ? "固件烧录成功" : "烧录失败: " + answer.text;
        expected["success"] = c.success;
        // Keys in alphabetical order, as a JSON map writes them.
        EXPECT_EQ(complete.payload, expected.dump());
    }
}

// A refused event is not recorded, so each list holds what got through before it. The job stops at
// the refused send and does not try flash-complete afterwards. In the last case flashing appears
// twice: once for the announcement of the image and once for the tool's 50% line.
TEST_F(JobTest, FailedSendsEndTheJobWithTheEmittersText) {
    const struct {
        const char* refused;
        std::vector<std::string> stages;
    } cases[] = {
        {"preparing", {}},
        {"verifying", {"preparing"}},
        {"connecting", {"preparing", "verifying"}},
        {"completed", {"preparing", "verifying", "connecting", "flashing", "flashing"}},
    };
    const auto package = this->package(json::array({{{"offset", "0x0"}, {"path", "a.bin"}}}));
    tool_.script("out 50%\n");
    for (const auto& c : cases) {
        emitter_.clear();
        emitter_.refuse = testing::refuse_stage(c.refused);
        const auto answer = call(request(package));
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text, "emitter refused");
        EXPECT_EQ(emitter_.stages(), c.stages) << c.refused;
    }

    emitter_.clear();
    // Here every stage gets through and the tool succeeds, but the outcome itself cannot be
    // delivered. That alone makes the command fail.
    emitter_.refuse = [](std::string_view event, const json&) { return event == "flash-complete"; };
    const auto answer = call(request(package));
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, "emitter refused");
}

// An exception thrown while the job runs must not escape its worker. It becomes a failed answer
// with a prefix of its own, and no flash-complete event follows.
TEST_F(JobTest, WorkerThatThrowsEndsWithoutCompletion) {
    emitter_.refuse = [](std::string_view, const json& payload) -> bool {
        if (payload["stage"] == "flashing") throw std::runtime_error("worker blew up");
        return false;
    };
    const auto answer = call(request(package(json::array({{{"offset", "0x0"}, {"path", "a.bin"}}}))));
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, "flash worker failed: worker blew up");
    EXPECT_EQ(emitter_.stages(), (std::vector<std::string>{"preparing", "verifying", "connecting"}));
}

// What ended a job is told by its kind, whatever its text says: a cancel, a
// port or package another job holds, the tool, what is missing or malformed.
// Only what the runner ends is a written job's outcome (in_runner).
TEST_F(JobTest, EveryEndHasItsKind) {
    const auto package = this->package(json::array({{{"offset", "0x0"}, {"path", "a.bin"}}}));
    const auto missing_manifest = root_ / "firmware" / "empty";
    std::filesystem::create_directories(missing_manifest);
    const auto broken = root_ / "broken";
    testing::write_file(broken / "manifest.json", R"({"name":"x"})");
    const auto tool = root_ / "resources" / "bin" / testing::tool_file_name;
    // The resources folder is the only place this environment offers for finding the tool. Moving
    // the tool out of it is therefore enough to make the search fail, whatever is installed on the
    // machine.
    const espflash::ToolSearchEnvironment environment{[this] { return std::optional(root_ / "resources"); },
                                                      [] { return std::optional<std::filesystem::path>(); },
                                                      {std::nullopt, std::nullopt},
                                                      std::nullopt};
    using Kind = oriel::ErrorKind;
    struct Case {
        const char* what;
        std::filesystem::path folder;
        std::function<std::shared_ptr<void>(std::stop_source&)> arrange;  // holds what it sets up for the job's run
        Kind kind;
        std::string text;  // the whole text, or its start when it ends in "…"
        bool in_runner;
    };
    // For cases where the folder alone brings about the failure, and nothing has to be held or
    // undone.
    const auto nothing = [](std::stop_source&) { return std::shared_ptr<void>(); };
    const Case cases[] = {
        {"stopped before it began", package,
         [](std::stop_source& stop) {
             // The stop is requested before the job starts, yet the end still counts as the
             // runner's: the job passes its earlier stages and the runner is the one to notice the
             // request.
             stop.request_stop();
             return std::shared_ptr<void>();
         },
         Kind::cancelled, "已取消", true},
        {"port written by another job", package,
         [](std::stop_source&) -> std::shared_ptr<void> {
             // The lock lives inside the shared pointer, so the port stays taken until the case's
             // turn of the loop is over.
             return std::make_shared<platform::PortLock>(platform::PortLock::acquire(testing::test_port()).value());
         },
         Kind::busy, "串口 " + testing::test_port() + " 正在烧录中", true},
        {"package being replaced", package,
         [&](std::stop_source&) -> std::shared_ptr<void> {
             // The job cannot get its own hold on the package while this exclusive one lasts.
             // Unlike a busy port, this is met before the runner starts, so in_runner is false.
             return std::make_shared<platform::FolderHold>(
                 platform::FolderHold::take(package, platform::FolderHold::Mode::exclusive).value());
         },
         Kind::busy, "Package is being replaced: " + package.string(), false},
        {"tool failed", package,
         [&](std::stop_source&) {
             tool_.script("err no device\nexit 1\n");
             return std::shared_ptr<void>();
         },
         Kind::tool, "espflash 执行失败:\nSTDERR: no device\n\nSTDOUT: ", true},
        {"tool missing", package,
         [&](std::stop_source&) -> std::shared_ptr<void> {
             std::filesystem::rename(tool, root_ / "aside");
             // The pointer is null, but a shared_ptr given a deleter calls it even then. The
             // deleter works as a clean-up step that puts the tool back for the cases after this
             // one.
             return {nullptr, [&](void*) { std::filesystem::rename(root_ / "aside", tool); }};
         },
         Kind::not_found, "未找到 espflash 工具\n…", true},
        {"manifest missing", missing_manifest, nothing, Kind::not_found,
         "Manifest file not found: " + (missing_manifest / "manifest.json").string(), false},
        {"manifest malformed", broken, nothing, Kind::refused_input, "missing field `version`…", false},
        {"progress not delivered", package,
         [&](std::stop_source&) {
             emitter_.refuse = testing::refuse_stage("preparing");
             return std::shared_ptr<void>();
         },
         Kind::system, "emitter refused", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The emitter and the tool are shared by all cases, so both are reset before arrange sets
        // up its own fault.
        emitter_.refuse = nullptr;
        tool_.script("");
        std::stop_source stop;
        // Has to stay alive across the run below. Dropping it earlier would release the lock or
        // hold, or put the tool back, before the job met it.
        const auto held = c.arrange(stop);
        commands::ProgressEvents sink(emitter_);
        const FlashRequest request{testing::test_port(), {c.folder.string(), false, std::nullopt}};
        // The job is called without the command around it, so the error arrives with its kind and
        // the in_runner mark, not just as text.
        const auto done = run_flash_job(Runners(environment), sink, request, stop.get_token());
        ASSERT_FALSE(done.has_value());
        EXPECT_EQ(done.error().error.kind, c.kind);
        if (c.text.ends_with("…")) {
            // The ellipsis takes more than one byte in UTF-8, so its length is measured and not
            // taken as one character.
            const auto start = c.text.substr(0, c.text.size() - std::string("…").size());
            EXPECT_TRUE(done.error().error.text.starts_with(start)) << done.error().error.text;
        } else {
            EXPECT_EQ(done.error().error.text, c.text);
        }
        // A port that is taken and a package that is taken are both busy; this mark is what tells
        // them apart, true for the port and false for the package.
        EXPECT_EQ(done.error().in_runner, c.in_runner);
    }
}

}  // namespace
}  // namespace oriel::flashing
