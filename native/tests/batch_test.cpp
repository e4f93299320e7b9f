#include "commands/events.hpp"
#include "platform/port_lock.hpp"
#include "support/environment.hpp"
#include "support/flashing_job.hpp"
#include "support/special_files.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <thread>

namespace oriel::flashing {
namespace {

using commands::batch_progress_event;
using commands::progress_event;

using nlohmann::json;
// Expected texts keep the members in the order they are sent.
using ordered = nlohmann::ordered_json;

class BatchTest : public ::testing::Test, protected testing::FlashJobHarness {
protected:
    // The third image is marked littlefs and batch() asks for include_littlefs false, so a port
    // that succeeds runs the tool twice, for boot.bin and app.bin. The run counts below rest on
    // this.
    const json images = json::array({{{"offset", "0x1000"}, {"path", "boot.bin"}},
                                     {{"offset", "0x10000"}, {"path", "app.bin"}},
                                     {{"offset", "0x290000"}, {"path", "fs.bin"}, {"fs", "littlefs"}}});
    const std::vector<std::string> ports = {testing::test_port("-a"), testing::test_port("-b"),
                                            testing::test_port("-c")};

    // The parameter hides the fixture's own ports, so a test can name a subset, or none at all.
    static json batch(const std::vector<std::string>& ports, const std::filesystem::path& package) {
        return {{"request",
                 {{"ports", ports},
                  {"firmware_path", package.string()},
                  {"include_littlefs", false},
                  {"custom_baud", nullptr}}}};
    }

    // Every event sent for `port`, the port member taken out again.
    std::vector<std::string> events_of(const std::string& port) const {
        std::vector<std::string> found;
        for (const auto& event : emitter_.events()) {
            auto payload = nlohmann::ordered_json::parse(event.payload);
            // An event without a port gets a null member here, which equals no port name, so it is
            // passed over.
            if (payload["port"] != port) continue;
            // Without its port a progress payload can be compared with the single job's. The
            // batch-complete event has no such counterpart and keeps the member.
            if (event.name == batch_progress_event) payload.erase("port");
            found.push_back(event.name + " " + payload.dump());
        }
        return found;
    }

    // The tool's argument lists, by the port they name.
    std::map<std::string, std::vector<json>> runs_by_port() const {
        std::map<std::string, std::vector<json>> runs;
        // The port is the third argument of each run. Runs of one port stay in the order they were
        // recorded.
        for (const auto& run : tool_.runs()) runs[run["args"][2]].push_back(run["args"]);
        return runs;
    }
};

// Records what a single job sends and runs, then expects the same of each port in the batch with
// the port name swapped. A change to the single job's stages therefore needs no new expected text
// here.
TEST_F(BatchTest, EachPortRunsTheSingleJobWithItsPortAdded) {
    tool_.script("out 50%\n");
    const auto package = this->package(images, 460800);

    // The single job on one port is the reference for every port of the batch.
    ASSERT_TRUE(call(request(package)).ok);
    std::vector<std::string> single;
    for (const auto& event : emitter_.events()) {
        // Other events of the single job are left out; the batch ends each port with
        // batch-complete instead, which is added to the expected list below.
        if (event.name == progress_event) single.push_back(event.payload);
    }
    // Taken before the batch starts, so these are the single job's runs alone.
    const auto single_args = tool_.runs();
    emitter_.clear();
    // A second control gives the batch its own record of runs; sharing tool_ would mix them with
    // the reference runs.
    testing::StandInControl batch_tool;
    batch_tool.script("out 50%\n");

    const auto answer = call("flash_batch", batch(ports, package));
    ASSERT_TRUE(answer.ok) << answer.text;
    // Compared as text, so the order of members counts, and so does the order of ports: as
    // requested, not as finished.
    EXPECT_EQ(answer.text, ordered({{"succeeded", ports}, {"failed", ordered::array()}}).dump());

    const auto replace_port = [](std::string text, const std::string& from, const std::string& to) {
        // The search goes on behind the inserted name. Starting again at the same place would
        // never end if the new name contained the old one.
        for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return text;
    };
    std::map<std::string, std::vector<json>> runs;
    for (const auto& run : batch_tool.runs()) runs[run["args"][2]].push_back(run["args"]);
    for (const auto& port : ports) {
        std::vector<std::string> expected;
        for (const auto& payload : single) {
            // Parsed and dumped again because events_of does the same to the real events; both
            // sides then have the same spacing and escapes.
            expected.push_back(std::string(batch_progress_event) + " " +
                               nlohmann::ordered_json::parse(replace_port(payload, testing::test_port(), port)).dump());
        }
        expected.push_back(R"(batch-complete {"port":)" + json(port).dump() +
                           R"(,"success":true,"message":"固件烧录成功"})");
        EXPECT_EQ(events_of(port), expected) << port;

        // Stops the test on a mismatch, since the loop below indexes both lists by the same i.
        ASSERT_EQ(runs[port].size(), single_args.size()) << port;
        for (std::size_t i = 0; i < single_args.size(); ++i) {
            EXPECT_EQ(runs[port][i],
                      json::parse(replace_port(single_args[i]["args"].dump(), testing::test_port(), port)));
        }
    }
}

// The chip and mac members must come after message. Comparing dumped ordered text checks that
// order, which comparing parsed values with sorted members would miss.
TEST_F(BatchTest, EachPortsResultNamesItsBoardLast) {
    tool_.script("real ok 2\n");
    const auto answer = call("flash_batch", batch({ports[0], ports[1]}, package(images)));
    ASSERT_TRUE(answer.ok) << answer.text;
    for (const auto& port : {ports[0], ports[1]}) {
        EXPECT_EQ(events_of(port).back(), "batch-complete " + ordered({{"port", port},
                                                                       {"success", true},
                                                                       {"message", "固件烧录成功"},
                                                                       {"chip", "ESP32"},
                                                                       {"mac", "24:0a:c4:12:34:56"}})
                                                                  .dump());
    }
}

#ifndef _WIN32
// Every port writes the same package: it is read once, not once a port (a
// package of ten thousand images on many ports would fill the memory).
TEST_F(BatchTest, ReadsItsPackageOnceForAllPorts) {
    const auto package = this->package(images);
    // Both watches must exist before the call, or opens made at its start would not be counted.
    const testing::OpenWatch manifest(package / "manifest.json");
    const testing::OpenWatch app(package / "app.bin");
    ASSERT_TRUE(call("flash_batch", batch(ports, package)).ok);
    // Three ports share this batch, so a package read separately for each would give 3.
    EXPECT_EQ(manifest.opens(), 1);
    EXPECT_EQ(app.opens(), 1);  // its header, checked once; the tool opens it by its own means
}
#endif

// A fault in the package, found once, fails every port with the stages each
// single job would have sent first.
TEST_F(BatchTest, PackageFaultFailsEveryPortAfterItsOwnStages) {
    const auto package = this->package(images, 115200, {"app.bin"});
    // The answer is ok although every port fails: the fault is reported by port, not as an error
    // of the command.
    const auto answer = call("flash_batch", batch(ports, package));
    ASSERT_TRUE(answer.ok) << answer.text;
    const std::string error = "Firmware file not found: " + (package / "app.bin").string();
    for (const auto& port : ports) {
        const auto events = events_of(port);
        // Exactly two stages and the result; the count is asserted first because the events are
        // then read by index.
        ASSERT_EQ(events.size(), 3u) << port;
        EXPECT_TRUE(events[0].find("\"stage\":\"preparing\"") != std::string::npos) << events[0];
        EXPECT_TRUE(events[1].find("\"stage\":\"verifying\"") != std::string::npos) << events[1];
        EXPECT_EQ(events[2], R"(batch-complete {"port":)" + json(port).dump() + R"(,"success":false,"message":)" +
                                 json("烧录失败: " + error).dump() + "}");
    }
    // The missing file is noticed before any tool starts, so no board is left with boot.bin
    // written and app.bin absent.
    EXPECT_TRUE(tool_.runs().empty());
}

TEST_F(BatchTest, AFailingPortLeavesTheOthersToFinish) {
    const testing::ScopedEnvironment failing("STAND_IN_FAIL_PORT", ports[1]);
    const auto answer = call("flash_batch", batch(ports, package(images)));
    ASSERT_TRUE(answer.ok) << answer.text;

    // The error carries both output streams of the tool, and the STDOUT part stays even when it is
    // empty.
    const std::string error = "espflash 执行失败:\nSTDERR: Error: cannot open " + ports[1] + "\n\nSTDOUT: ";
    EXPECT_EQ(json::parse(answer.text),
              json({{"succeeded", {ports[0], ports[2]}}, {"failed", {{{"port", ports[1]}, {"error", error}}}}}));
    const auto failed = events_of(ports[1]);
    ASSERT_FALSE(failed.empty());
    EXPECT_EQ(failed.back(),
              "batch-complete " +
                  ordered({{"port", ports[1]}, {"success", false}, {"message", "烧录失败: " + error}}).dump());
    // The first image's failure ends that job: no second image, no "completed".
    EXPECT_EQ(runs_by_port()[ports[1]].size(), 1u);
    EXPECT_EQ(failed.size(), 5u);  // preparing, verifying, connecting, flashing, the result
    for (const auto& port : {ports[0], ports[2]}) {
        // The failing port stopped after one run, while these have both of their images written.
        EXPECT_EQ(runs_by_port()[port].size(), 2u) << port;
        EXPECT_EQ(events_of(port).back(),
                  "batch-complete " + ordered({{"port", port}, {"success", true}, {"message", "固件烧录成功"}}).dump());
    }
}

TEST_F(BatchTest, APortInUseIsRefusedBeforeItsToolRuns) {
    const auto package = this->package(images);
    {
        // The test itself holds the port, so the lock must also refuse a second holder within one
        // process.
        auto held = platform::PortLock::acquire(ports[1]);
        ASSERT_TRUE(held.has_value()) << held.error().text;

        const auto answer = call("flash_batch", batch({ports[0], ports[1]}, package));
        ASSERT_TRUE(answer.ok) << answer.text;
        const std::string busy = "串口 " + ports[1] + " 正在烧录中";
        // Just the busy port fails; its free neighbour in the same batch is still written.
        EXPECT_EQ(json::parse(answer.text),
                  json({{"succeeded", {ports[0]}}, {"failed", {{{"port", ports[1]}, {"error", busy}}}}}));
        EXPECT_FALSE(runs_by_port().contains(ports[1]));

        // The single job takes the same lock and fails the same way.
        emitter_.clear();
        // The request is built as usual and then pointed at the held port.
        auto single = request(package);
        single["request"]["port"] = ports[1];
        const auto refused = call(single);
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.text, busy);
        ASSERT_FALSE(emitter_.events().empty());
        // A plain json sorts its members, which puts message before success, the order this event
        // is expected to have.
        EXPECT_EQ(emitter_.events().back().payload,
                  json({{"message", "烧录失败: " + busy}, {"success", false}}).dump());
        EXPECT_FALSE(runs_by_port().contains(ports[1]));
    }
    // Released with its holder: the port takes a job again.
    const auto answer = call("flash_batch", batch({ports[1]}, package));
    EXPECT_EQ(answer.text, ordered({{"succeeded", {ports[1]}}, {"failed", ordered::array()}}).dump());
}

TEST_F(BatchTest, ThirtyTwoPortsAllRunAtOnce) {
    // Each tool waits until all 32 tools run; jobs held back by a pool of a
    // fixed size would never meet and give up.
    testing::TempDir meeting;
    tool_.script("gather " + (meeting / "here").string() + " 32 60000\n");
    std::vector<std::string> many;
    // 32 different names, as a repeated port would be refused before any tool ran.
    for (int i = 0; i < 32; ++i) many.push_back(testing::test_port(std::to_string(i)));
    // A single image gives each port one tool run, so the 32 tools that meet come from 32
    // different ports.
    const auto one_image = json::array({{{"offset", "0x10000"}, {"path", "app.bin"}}});

    const auto answer = call("flash_batch", batch(many, package(one_image)));
    ASSERT_TRUE(answer.ok) << answer.text;
    // A tool that gave up waiting would put its port under failed, so this text proves that all of
    // them met.
    EXPECT_EQ(answer.text, ordered({{"succeeded", many}, {"failed", ordered::array()}}).dump());
}

TEST_F(BatchTest, CancelEndsEveryRunningToolAndFailsItsJob) {
    // Tools that would work for a minute; the second image never starts.
    tool_.script("out 5%\nsleep 60000\n");
    const auto package = this->package(images);
    auto answer = std::make_shared<std::promise<bridge::Answer>>();
    auto answered = answer->get_future();
    registry_.call("flash_batch", batch({ports[0], ports[1]}, package),
                   [answer](bridge::Answer a) { answer->set_value(std::move(a)); });
    for (int i = 0; i < 600 && tool_.runs().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(tool_.runs().size(), 2u);

    const auto cancelled = call("cancel_batch", json::object());
    EXPECT_TRUE(cancelled.ok);
    EXPECT_EQ(cancelled.text, "null");
    // Ended, not waited out: the answer comes long before the tools' minute.
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const auto result = answered.get();
    ASSERT_TRUE(result.ok) << result.text;
    EXPECT_EQ(
        json::parse(result.text),
        json({{"succeeded", json::array()},
              {"failed", {{{"port", ports[0]}, {"error", "已取消"}}, {{"port", ports[1]}, {"error", "已取消"}}}}}));
    for (const auto& port : {ports[0], ports[1]}) {
        EXPECT_EQ(
            events_of(port).back(),
            "batch-complete " +
                ordered({{"port", port}, {"success", false}, {"message", "烧录失败: 已取消\n该板未写完"}}).dump());
    }
    EXPECT_EQ(tool_.runs().size(), 2u);

    // Nothing is left to cancel, and the next batch runs as usual.
    EXPECT_TRUE(call("cancel_batch", json::object()).ok);
    tool_.script("out 100%\n");
    EXPECT_EQ(call("flash_batch", batch({ports[0]}, package)).text,
              ordered({{"succeeded", {ports[0]}}, {"failed", ordered::array()}}).dump());
}

TEST_F(BatchTest, EveryPortEndsWithItsOwnResultWhenThePackageIsMissing) {
    // Nothing creates this folder, so reading the manifest is the first thing to fail.
    const auto missing = root_ / "no package";
    const auto answer = call("flash_batch", batch({ports[0], ports[1]}, missing));
    ASSERT_TRUE(answer.ok) << answer.text;
    const std::string error = "Manifest file not found: " + (missing / "manifest.json").string();
    EXPECT_EQ(json::parse(answer.text),
              json({{"succeeded", json::array()},
                    {"failed", {{{"port", ports[0]}, {"error", error}}, {{"port", ports[1]}, {"error", error}}}}}));
    for (const auto& port : {ports[0], ports[1]}) {
        // The whole list is compared: without a manifest no stage is sent, unlike a missing image,
        // which is found after preparing and verifying.
        EXPECT_EQ(events_of(port),
                  std::vector<std::string>{
                      "batch-complete " +
                      ordered({{"port", port}, {"success", false}, {"message", "烧录失败: " + error}}).dump()});
    }
    EXPECT_TRUE(tool_.runs().empty());
}

TEST_F(BatchTest, RefusesPortListsThatCannotMakeABatch) {
    const auto package = this->package(images);
    // Replaces the port list in a request that is otherwise good, so each refusal can come from
    // the list alone.
    const auto with = [&](json ports) {
        auto args = batch({}, package);
        args["request"]["ports"] = std::move(ports);
        return args;
    };
    json many_ports = json::array();
    // One more than the 256 allowed, with all names different so that the duplicate check can't be
    // what refuses them.
    for (int i = 1; i <= 257; ++i) {
        std::string port = "COM";
        port += std::to_string(i);
        many_ports.push_back(std::move(port));
    }
    json without_ports = batch({}, package);
    // Erased rather than set to null, as a missing member and one of the wrong type have different
    // messages.
    without_ports["request"].erase("ports");
    // For a duplicate, the reason quotes the later spelling as it was given, even where it differs
    // from the first.
    const struct {
        const char* label;
        json args;
        std::string reason;
    } cases[] = {
        {"empty", with(json::array()), "invalid length 0, expected at least one port"},
        {"repeated", with({"COM3", "COM4", "COM3"}), "duplicate port \"COM3\""},
#ifdef _WIN32
        {"one port spelled twice", with({"COM3", "\\\\.\\com3"}), "duplicate port \"\\\\\\\\.\\\\com3\""},
#else
        {"one path spelled twice", with({"/dev/./ttyX", "/dev//ttyX"}), "duplicate port \"/dev//ttyX\""},
        {"one path with a trailing slash", with({"/dev/ttyX", "/dev/ttyX/"}), "duplicate port \"/dev/ttyX/\""},
#endif
        {"more ports than a batch takes", with(many_ports), "invalid length 257, expected at most 256 ports"},
        {"not a list", with("COM3"), "invalid type: string \"COM3\", expected a sequence"},
        {"not text", with({"COM3", 4}), "invalid type: integer `4`, expected a string"},
        {"missing", without_ports, "missing field `ports`"},
    };
    for (const auto& c : cases) {
        const auto answer = call("flash_batch", c.args);
        EXPECT_FALSE(answer.ok) << c.label;
        EXPECT_EQ(answer.text, "invalid args `request` for command `flash_batch`: " + c.reason) << c.label;
    }
    // Checked once after all cases: a refused list must send no event and start no tool, not even
    // for its usable ports.
    EXPECT_TRUE(emitter_.events().empty());
    EXPECT_TRUE(tool_.runs().empty());
}

}  // namespace
}  // namespace oriel::flashing
