#include "flashing/running_jobs.hpp"
#include "support/environment.hpp"
#include "support/flashing_job.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace oriel::commands {
namespace {

using nlohmann::json;
using ordered = nlohmann::ordered_json;

class RunningJobsTest : public ::testing::Test, protected testing::FlashJobHarness {
protected:
    const json images =
        json::array({{{"offset", "0x1000"}, {"path", "boot.bin"}}, {{"offset", "0x10000"}, {"path", "app.bin"}}});

    // Starts a call without waiting for its answer.
    std::future<bridge::Answer> start(std::string_view command, const json& args) {
        auto answer = std::make_shared<std::promise<bridge::Answer>>();
        auto answered = answer->get_future();
        registry_.call(command, args, [answer](bridge::Answer a) { answer->set_value(std::move(a)); });
        return answered;
    }

    static json batch(const std::vector<std::string>& ports, const std::filesystem::path& package) {
        return {{"request",
                 {{"ports", ports},
                  {"firmware_path", package.string()},
                  {"include_littlefs", false},
                  {"custom_baud", nullptr}}}};
    }

    void wait_for_tools(std::size_t count) const {
        for (int i = 0; i < 600 && tool_.runs().size() < count; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_EQ(tool_.runs().size(), count);
    }

    // The last event's payload of that name, as sent.
    std::string last_payload(std::string_view event) const {
        std::string last;
        for (const auto& sent : emitter_.events()) {
            if (sent.name == event) last = sent.payload;
        }
        return last;
    }

    ordered running() {
        const auto answer = call("running_jobs", json::object());
        EXPECT_TRUE(answer.ok) << answer.text;
        return ordered::parse(answer.text);
    }
};

TEST_F(RunningJobsTest, ListsEachKindWithItsLastProgressAndEachCancelEndsOnlyItsOwn) {
    // Tools that would work for a minute once they have said how far they are.
    tool_.script("out 40%\nsleep 60000\n");
    const auto package = this->package(images);
    const auto single_port = testing::test_port("-single");
    const auto batch_port = testing::test_port("-batch");
    auto single = start("flash_esp32", [&] {
        auto args = request(package);
        args["request"]["port"] = single_port;
        return args;
    }());
    auto batched = start("flash_batch", batch({batch_port}, package));
    wait_for_tools(2);
    // The tools' 40% has been sent once both jobs listed it as their progress.
    for (int i = 0; i < 600; ++i) {
        const auto jobs = running();
        if (jobs.size() == 2 && jobs[0]["progress"]["message"] == "boot.bin: 40%" &&
            jobs[1]["progress"]["message"] == "boot.bin: 40%")
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    const auto jobs = running();
    ASSERT_EQ(jobs.size(), 2u) << jobs.dump();
    EXPECT_EQ(jobs[0]["port"], single_port);
    EXPECT_EQ(jobs[0]["firmware_path"], package.string());
    EXPECT_EQ(jobs[0]["flasher"], "espflash");
    EXPECT_EQ(jobs[0]["kind"], "single");
    EXPECT_EQ(jobs[0]["progress"].dump(), last_payload("flash-progress"));
    EXPECT_EQ(jobs[1]["port"], batch_port);
    EXPECT_EQ(jobs[1]["kind"], "batch");
    auto batch_progress = ordered::parse(last_payload("batch-progress"));
    batch_progress.erase("port");
    EXPECT_EQ(jobs[1]["progress"], batch_progress);

    // cancel_batch leaves the single job running.
    EXPECT_EQ(call("cancel_batch", json::object()).text, "null");
    ASSERT_EQ(batched.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(json::parse(batched.get().text)["failed"], json({{{"port", batch_port}, {"error", "已取消"}}}));
    EXPECT_EQ(single.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    ASSERT_EQ(running().size(), 1u);
    EXPECT_EQ(running()[0]["kind"], "single");

    const auto cancelled = call("cancel_flash", json::object());
    EXPECT_TRUE(cancelled.ok);
    EXPECT_EQ(cancelled.text, "null");
    ASSERT_EQ(single.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const auto answer = single.get();
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, "已取消");
    EXPECT_EQ(last_payload("flash-complete"), R"({"message":"烧录失败: 已取消\n该板未写完","success":false})");
    // The second image never started, and nothing is listed any more.
    EXPECT_EQ(tool_.runs().size(), 2u);
    EXPECT_EQ(running(), ordered::array());
}

TEST_F(RunningJobsTest, ACancelRightAfterItsJobIsNeverLostAndNeverReachesALaterJob) {
    // Tools that would work for a minute: only a cancel ends a job soon.
    tool_.script("sleep 60000\n");
    const auto package = this->package(images);
    const auto first = testing::test_port("-first");
    const auto later = testing::test_port("-later");
    const auto flash_args = [&](const char* command, const std::string& port) {
        return command == std::string("flash_esp32") ? [&] {
            auto args = request(package);
            args["request"]["port"] = port;
            return args;
        }()
                                                     : batch({port}, package);
    };
    // The error a job ended with, whether the command failed or its batch answered.
    const auto error_of = [](const bridge::Answer& answer) {
        return answer.ok ? json::parse(answer.text)["failed"][0]["error"].get<std::string>() : answer.text;
    };
    const struct {
        const char* flash;
        const char* cancel;
    } cases[] = {{"flash_esp32", "cancel_flash"}, {"flash_batch", "cancel_batch"}};
    for (const auto& c : cases) {
        // Sent back to back, the way a page's two clicks and a third arrive:
        // often the first job has not begun when the cancel is read.
        for (int round = 0; round < 10; ++round) {
            auto flashed = start(c.flash, flash_args(c.flash, first));
            const auto cancelled = start(c.cancel, json::object());
            auto next = start(c.flash, flash_args(c.flash, later));

            ASSERT_EQ(flashed.wait_for(std::chrono::seconds(20)), std::future_status::ready) << c.flash << " " << round;
            EXPECT_EQ(error_of(flashed.get()), "已取消") << c.flash << " " << round;
            const auto jobs = running();
            ASSERT_EQ(jobs.size(), 1u) << jobs.dump();
            EXPECT_EQ(jobs[0]["port"], later);
            EXPECT_EQ(next.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

            EXPECT_EQ(call(c.cancel, json::object()).text, "null");
            ASSERT_EQ(next.wait_for(std::chrono::seconds(20)), std::future_status::ready);
            EXPECT_EQ(error_of(next.get()), "已取消");
        }
    }
}

TEST_F(RunningJobsTest, ABatchPortLeavesTheListOnceItsBoardIsDoneAndItsEndSent) {
    // One port's tool fails at once; the other works for a minute.
    tool_.script("sleep 60000\n");
    const auto package = this->package(images);
    const auto done = testing::test_port("-done");
    const auto busy = testing::test_port("-busy");
    testing::ScopedEnvironment fail_port("STAND_IN_FAIL_PORT", done);
    auto batched = start("flash_batch", batch({done, busy}, package));
    for (int i = 0; i < 600 && running().size() != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));

    const auto jobs = running();
    ASSERT_EQ(jobs.size(), 1u) << jobs.dump();
    EXPECT_EQ(jobs[0]["port"], busy);
    // The finished port's end was sent before it left the list.
    const auto ended = json::parse(last_payload("batch-complete"));
    EXPECT_EQ(ended["port"], done);
    EXPECT_EQ(ended["success"], false);
    EXPECT_EQ(batched.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

    EXPECT_EQ(call("cancel_batch", json::object()).text, "null");
    ASSERT_EQ(batched.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(running(), ordered::array());
}

// What the window's closing does: every job is asked to stop and waited for, but
// never longer than the bound.
TEST(RunningJobsStopAll, StopsEveryKindAndWaitsNoLongerThanItsBound) {
    flashing::RunningJobs jobs;
    const auto listing = [](std::string port, flashing::JobKind kind) {
        flashing::JobListing job;
        job.port = std::move(port);
        job.kind = kind;
        return job;
    };
    // Jobs that end once stopped, as every job does between its steps.
    const auto until_stopped = [](flashing::RunningJobs::Entry entry) {
        while (!entry.stop_token().stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    std::jthread single(until_stopped, jobs.add(listing("A", flashing::JobKind::single)));
    std::jthread batch(until_stopped, jobs.add(listing("B", flashing::JobKind::batch)));
    EXPECT_TRUE(jobs.stop_all(std::chrono::seconds(30)));
    EXPECT_TRUE(jobs.list().empty());

    // A job that does not end is stopped and left once the bound has passed.
    const auto stuck = jobs.add(listing("C", flashing::JobKind::single));
    EXPECT_FALSE(jobs.stop_all(std::chrono::milliseconds(20)));
    EXPECT_TRUE(stuck.stop_token().stop_requested());
    EXPECT_EQ(jobs.list().size(), 1u);
}

}  // namespace
}  // namespace oriel::commands
