/*
 * Calls commands by name through `Registry` and checks the answers that come back. Most tests go
 * through `answers_of`, which builds a runtime, app and registry for one call, waits for the
 * runtime to finish and returns every answer collected, so a second answer would be noticed. Small
 * commands show which thread a body runs on and what becomes of a throw. The rest feed
 * `flash_esp32` malformed requests and compare the exact rejection text. Events go to an emitter
 * that outlives the single calls, so one check at the end covers a whole table.
 */
#include "bridge/registry.hpp"

#include "commands/flash_commands.hpp"
#include "support/flashing_emitter.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

namespace oriel::bridge {
namespace {

using nlohmann::json;

void add_commands(Registry& registry) {
    registry.add("flash_esp32", commands::flash_esp32_command);
    // A coroutine that answers with the id of the thread its body runs on, as a JSON string.
    registry.add("where", [](const AppHandle&, const Arguments&) -> asio::awaitable<CommandOutcome> {
        std::ostringstream id;
        id << std::this_thread::get_id();
        co_return json(id.str()).dump();
    });
    // The `co_return` after the throw is never reached, but it makes the lambda a coroutine.
    // Without it the exception would leave the call itself, as in `refuses`, instead of being
    // raised inside the awaitable.
    registry.add("throws", [](const AppHandle&, const Arguments&) -> asio::awaitable<CommandOutcome> {
        throw std::runtime_error("boom");
        co_return "null";
    });
    // Not coroutines: these act as the call is accepted.
    registry.add("accepts", [](const AppHandle&, const Arguments&) {
        std::ostringstream id;
        id << std::this_thread::get_id();
        return settled(json(id.str()).dump());
    });
    // No `co_return` here, so this is an ordinary function: it throws before there is any
    // awaitable to run.
    registry.add("refuses", [](const AppHandle&, const Arguments&) -> asio::awaitable<CommandOutcome> {
        throw std::runtime_error("no");
    });
}

class RegistryTest : public ::testing::Test {
protected:
    // Every answer of one call, collected until its runtime has finished all work.
    std::vector<Answer> answers_of(std::string_view name, Arguments args) {
        // Declared outside the inner block, like the mutex, because the callback refers to both:
        // they must outlive the runtime and its work.
        std::vector<Answer> answers;
        std::mutex mutex;
        {
            Runtime runtime(2, 1);
            AppHandle app([] { return std::optional<std::filesystem::path>(); }, emitter_, runtime);
            Registry registry(app);
            add_commands(registry);
            registry.call(name, std::move(args), [&](Answer answer) {
                // An answer may come from a runtime thread or from the caller's, so additions are
                // serialised.
                std::lock_guard lock(mutex);
                answers.push_back(std::move(answer));
            });
            // Waits for all work before the registry and app, declared later, are destroyed. It
            // also makes the unlocked return of `answers` sound, since no callback can still be
            // adding to it.
            runtime.join();
        }
        return answers;
    }

    // Shared by all calls within one test; GoogleTest builds a new fixture for each test, so
    // events do not carry over.
    testing::RecordingEmitter emitter_;
};

TEST_F(RegistryTest, UnknownNamesAreRejectedAsCalled) {
    // Wrong case, a trailing space, a mere prefix and the empty name: lookup is by exact match,
    // with no trimming or folding.
    for (const char* name : {"Flash_esp32", "flash_esp32 ", "flash", ""}) {
        Runtime runtime(1, 1);
        AppHandle app([] { return std::optional<std::filesystem::path>(); }, emitter_, runtime);
        Registry registry(app);
        add_commands(registry);
        // `dispatch` reports an unknown name by returning false and leaves the callback alone,
        // whereas `call` turns the same case into a failed answer.
        EXPECT_FALSE(registry.dispatch(name, json::object(), [](Answer) { FAIL() << "no answer expected"; }));
        const auto answers = answers_of(name, json::object());
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_FALSE(answers[0].ok);
        // The name is echoed as given, so the empty one leaves two spaces between `Command` and
        // `not`.
        EXPECT_EQ(answers[0].text, std::string("Command ") + name + " not found");
    }
}

TEST_F(RegistryTest, BodyRunsOffTheCallersThreadAndAnswersOnce) {
    const auto answers = answers_of("where", json::object());
    ASSERT_EQ(answers.size(), 1u);
    std::ostringstream caller;
    caller << std::this_thread::get_id();
    EXPECT_TRUE(answers[0].ok);
    // The calling thread is still alive, so its id cannot have been reused by a worker and a
    // difference proves another thread.
    EXPECT_NE(json::parse(answers[0].text).get<std::string>(), caller.str());

    const auto thrown = answers_of("throws", json::object());
    ASSERT_EQ(thrown.size(), 1u);
    EXPECT_FALSE(thrown[0].ok);
}

TEST_F(RegistryTest, AcceptanceRunsOnTheCallersThreadAndAThrowStillAnswersOnce) {
    std::ostringstream caller;
    caller << std::this_thread::get_id();
    const auto accepted = answers_of("accepts", json::object());
    ASSERT_EQ(accepted.size(), 1u);
    // Equal ids show that a plain function's body runs inside `call`, before any work is handed to
    // the runtime.
    EXPECT_EQ(json::parse(accepted[0].text).get<std::string>(), caller.str());

    const auto refused = answers_of("refuses", json::object());
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_FALSE(refused[0].ok);
    // The exception's own text follows a fixed prefix, so a throw during acceptance reaches the
    // caller as an ordinary failed answer.
    EXPECT_EQ(refused[0].text, "command task failed: no");
}

TEST_F(RegistryTest, BadFlashRequestsAreRejectedWithoutEvents) {
    const std::string prefix = "invalid args `request` for command `flash_esp32`: ";
    // The valid base for the cases below. Each helper copies it and changes one member, so only
    // that member can cause the rejection. The path does not exist, so even an accepted request
    // stops at the manifest.
    const json good = {{"port", "p"}, {"firmware_path", "/nowhere"}, {"include_littlefs", false}};
    const auto with = [&](const char* key, json value) {
        json request = good;
        request[key] = std::move(value);
        return json{{"request", request}};
    };
    const auto without = [&](const char* key) {
        json request = good;
        request.erase(key);
        return json{{"request", request}};
    };
    // Numbers of the right type but out of range are an invalid value, other types an invalid
    // type. For `custom_baud`, 4294967296 is one more than a u32 holds, while 1.5 and the text
    // "115200" are refused for their type. Names and flasher values are matched with their case.
    const struct {
        json args;
        std::string reason;
    } cases[] = {
        {json::object(), "command flash_esp32 missing required key request"},
        {json{{"Request", good}}, "command flash_esp32 missing required key request"},
        {json{{"request", nullptr}}, "invalid type: null, expected struct FlashRequest"},
        {json{{"request", "COM3"}}, "invalid type: string \"COM3\", expected struct FlashRequest"},
        {json{{"request", json::array()}}, "invalid type: sequence, expected struct FlashRequest"},
        {without("port"), "missing field `port`"},
        {without("firmware_path"), "missing field `firmware_path`"},
        {without("include_littlefs"), "missing field `include_littlefs`"},
        {with("port", 3), "invalid type: integer `3`, expected a string"},
        {with("include_littlefs", "x"), "invalid type: string \"x\", expected a boolean"},
        {with("include_littlefs", 1), "invalid type: integer `1`, expected a boolean"},
        {with("custom_baud", -1), "invalid value: integer `-1`, expected u32"},
        {with("custom_baud", 4294967296), "invalid value: integer `4294967296`, expected u32"},
        {with("custom_baud", 1.5), "invalid type: floating point `1.5`, expected u32"},
        {with("custom_baud", "115200"), "invalid type: string \"115200\", expected u32"},
        {with("custom_baud", true), "invalid type: boolean `true`, expected u32"},
        {with("flasher", "builtin"), "invalid value: string \"builtin\", expected `built-in` or `espflash`"},
        {with("flasher", "Espflash"), "invalid value: string \"Espflash\", expected `built-in` or `espflash`"},
        {with("flasher", nullptr), "invalid type: null, expected a string"},
    };
    for (const auto& c : cases) {
        const auto answers = answers_of("flash_esp32", c.args);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_FALSE(answers[0].ok);
        EXPECT_EQ(answers[0].text, prefix + c.reason) << c.args.dump();
    }
    // Checked once after the loop: the emitter has seen every case, so a single stray event from
    // any of them fails here.
    EXPECT_TRUE(emitter_.events().empty());

    // A well-formed request with extra keys gets as far as the package check.
    json extra = with("unknown", 1);
    // One unknown key lies inside the request and this one beside it; both are ignored. The
    // missing manifest shows that reading the arguments succeeded.
    extra["also_unknown"] = true;
    const auto answers = answers_of("flash_esp32", extra);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].text,
              "Manifest file not found: " + (std::filesystem::path("/nowhere") / "manifest.json").string());
}

TEST_F(RegistryTest, RequestsAreReadAsWrittenFirstFaultFirst) {
    const std::string prefix = "invalid args `request` for command `flash_esp32`: ";
    // Kept as text because a `json` object holds one value per key and sorts its keys, which would
    // lose both the repeats and the written order. With sorted keys, `custom_baud` would be
    // faulted before `include_littlefs` in the fifth case.
    const struct {
        const char* args;
        std::string reason;
    } cases[] = {
        {R"({"request":{"port":"a","firmware_path":"/x","include_littlefs":false,"port":"b"}})",
         "duplicate field `port`"},
        {R"({"request":{"custom_baud":null,"custom_baud":1}})", "duplicate field `custom_baud`"},
        {R"({"request":{"port":"a"},"request":{"port":"a"}})", "duplicate field `request`"},
        // Wrong types in the order written, not in the order of the record or of the keys.
        {R"({"request":{"port":1,"firmware_path":2,"include_littlefs":false}})",
         "invalid type: integer `1`, expected a string"},
        {R"({"request":{"include_littlefs":"no","custom_baud":true}})",
         "invalid type: string \"no\", expected a boolean"},
        // A fault before a repeat wins, and a repeat before a missing member.
        {R"({"request":{"custom_baud":-1,"port":"a","port":"a"}})", "invalid value: integer `-1`, expected u32"},
        {R"({"request":{"port":"a","port":"a"}})", "duplicate field `port`"},
        {R"({"request":{"port":"COM3\u0000x","firmware_path":"/x","include_littlefs":false}})",
         "invalid value: string \"COM3\\u0000x\", expected a string without NUL characters"},
        {R"({"request":{"port":"COM3","firmware_path":"\u0000/x","include_littlefs":false}})",
         "invalid value: string \"\\u0000/x\", expected a string without NUL characters"},
    };
    for (const auto& c : cases) {
        // `parse_arguments` accepts all of these, repeats included: the faults are found only when
        // the command reads its request.
        auto args = parse_arguments(c.args);
        ASSERT_TRUE(args) << c.args;
        const auto answers = answers_of("flash_esp32", std::move(*args));
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].text, prefix + c.reason) << c.args;
    }
    EXPECT_TRUE(emitter_.events().empty());

    // Repeats inside members the request does not know are not its concern.
    auto args = parse_arguments(
        R"({"request":{"extra":{"a":1,"a":2},"port":"p","firmware_path":"/nowhere","include_littlefs":false},"other":1,"other":2})");
    // Here `a` is repeated inside an unknown member and `other` beside the request, and neither is
    // refused. A repeated `request` is, as the third case above shows.
    ASSERT_TRUE(args);
    const auto answers = answers_of("flash_esp32", std::move(*args));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].text,
              "Manifest file not found: " + (std::filesystem::path("/nowhere") / "manifest.json").string());
}

}  // namespace
}  // namespace oriel::bridge
