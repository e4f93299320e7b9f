/*
 * Checks that work handed to run_blocking runs off the awaiting task's thread and that its result
 * or exception comes back through co_await. Each test spawns a coroutine on the runtime's executor
 * and blocks on a future for its answer, so the runtime outlives the task that refers to it.
 */
#include "bridge/runtime.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <string>
#include <thread>
#include <vector>

namespace oriel::bridge {
namespace {

// Blocking work owns what it was handed (strings, lists), runs on a thread of
// the blocking pool, and its result comes back to the awaiting task.
TEST(Runtime, BlockingWorkKeepsItsOwnDataAndResumesTheTask) {
    Runtime runtime(1, 1);
    std::vector<std::string> images = {std::string(100, 'a'), "bootloader.bin", "partitions.bin"};

    auto task = [&runtime, images = std::move(images)]() mutable -> asio::awaitable<std::string> {
        const auto task_thread = std::this_thread::get_id();
        auto work = [owned = std::move(images), task_thread] {
            // The prefix appears just when the work ran on the task's own thread, and would then
            // break the comparison below.
            std::string joined = std::this_thread::get_id() == task_thread ? "same thread:" : "";
            // Fourteen characters keep both file names whole and shorten the 100 letters.
            for (const auto& image : owned) joined += image.substr(0, 14) + ";";
            return joined;
        };
        auto result = runtime.run_blocking(std::move(work));
        co_return co_await std::move(result);
    };
    auto answer = asio::co_spawn(runtime.executor(), std::move(task), asio::use_future);
    EXPECT_EQ(answer.get(), "aaaaaaaaaaaaaa;bootloader.bin;partitions.bin;");
}

TEST(Runtime, AnExceptionOfTheWorkReachesTheTask) {
    Runtime runtime(1, 1);
    auto task = [&runtime]() -> asio::awaitable<std::string> {
        try {
            auto result = runtime.run_blocking([]() -> int { throw std::runtime_error("worker died"); });
            co_await std::move(result);
        } catch (const std::runtime_error& e) {
            co_return e.what();
        }
        // Reached when nothing was thrown, so a lost exception fails the comparison instead of
        // hanging.
        co_return "no exception";
    };
    EXPECT_EQ(asio::co_spawn(runtime.executor(), std::move(task), asio::use_future).get(), "worker died");
}

}  // namespace
}  // namespace oriel::bridge
