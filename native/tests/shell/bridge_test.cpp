// The page-side bridge in the real web view: a fixture page drives the bridge
// and reports what it saw through a "report" command. Each test opens its own
// window, so ctest runs each in its own process under Xvfb.
#include "bridge/app_handle.hpp"
#include "bridge/registry.hpp"
#include "bridge/runtime.hpp"
#include "shell/shell.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <optional>

namespace oriel::shell {
namespace {

using bridge::CommandOutcome;
using nlohmann::json;

class BridgeInWebView : public testing::Test {
protected:
    // Opens the window on `first_page`, runs until the page reports (or a
    // deadline passes) and returns the report.
    std::optional<json> run_page(const char* first_page) {
        auto made = make_shell({});
        EXPECT_TRUE(made.has_value());
        if (!made) return std::nullopt;
        auto& shell = *made;
        bridge::Runtime runtime(2, 1);
        bridge::AppHandle app([] { return std::nullopt; }, *shell, runtime);
        bridge::Registry registry(app);
        add_commands(registry);

        AppContext context{
            .config = {.product_name = "bridge-test",
                       .version = "0.0.1",
                       .identifier = "dev.orielflint.test",
                       .main_window = {.title = "bridge-test", .width = 400, .height = 300, .first_page = first_page}},
            .pages = stored_pages()};
        auto built = shell->build(std::move(context), registry);
        if (!built) {
            ADD_FAILURE() << built.error();
            return std::nullopt;
        }
        g_timeout_add_seconds(
            60,
            [](gpointer) -> gboolean {
                gtk_main_quit();
                return G_SOURCE_REMOVE;
            },
            nullptr);
        auto ran = shell->run();
        EXPECT_TRUE(ran.has_value());
        runtime.join();
        return report;
    }

    void add_commands(bridge::Registry& registry) {
        registry.add("echo",
                     [](const bridge::AppHandle&, const bridge::Arguments& args) -> asio::awaitable<CommandOutcome> {
                         co_return args.dump();
                     });
        registry.add("fail",
                     [](const bridge::AppHandle&, const bridge::Arguments& args) -> asio::awaitable<CommandOutcome> {
                         co_return std::unexpected(args.at("message").get<std::string>());
                     });
        registry.add("bad_json",
                     [](const bridge::AppHandle&, const bridge::Arguments&) -> asio::awaitable<CommandOutcome> {
                         co_return "{not json";
                     });
        registry.add(
            "slow", [this](const bridge::AppHandle&, const bridge::Arguments& args) -> asio::awaitable<CommandOutcome> {
                asio::steady_timer timer(co_await asio::this_coro::executor,
                                         std::chrono::milliseconds(args.at("ms").get<int>()));
                co_await timer.async_wait(asio::use_awaitable);
                ++slow_finished;
                co_return json(args.at("tag")).dump();
            });
        // Emits from a runtime thread, as the flash job does.
        registry.add(
            "emit", [](const bridge::AppHandle& app, const bridge::Arguments& args) -> asio::awaitable<CommandOutcome> {
                auto sent = app.emitter().emit(args.at("event").get<std::string>(), args.at("payload").dump());
                if (!sent) co_return std::unexpected(sent.error());
                co_return "null";
            });
        registry.add(
            "report",
            [this](const bridge::AppHandle&, const bridge::Arguments& args) -> asio::awaitable<CommandOutcome> {
                report = args;
                g_idle_add(
                    [](gpointer) -> gboolean {
                        gtk_main_quit();
                        return G_SOURCE_REMOVE;
                    },
                    nullptr);
                co_return "null";
            });
    }

    std::optional<json> report;
    std::atomic<int> slow_finished = 0;
};

TEST_F(BridgeInWebView, AnswersCallsAndDeliversEvents) {
    auto r = run_page("index.html");
    ASSERT_TRUE(r.has_value()) << "the page never reported";
    ASSERT_FALSE(r->contains("crashed")) << r->dump(2);

    EXPECT_EQ(r->at("definedBeforePageScripts"), true);
    EXPECT_EQ(r->at("echo"), json::parse(R"({"ok":{"text":"é中","list":[1,null,true]}})"));
    EXPECT_EQ(r->at("noArgs"), json::parse(R"({"ok":{}})"));
    EXPECT_EQ(r->at("unknown"), json::parse(R"({"err":"Command Echo not found"})"));
    EXPECT_EQ(r->at("fail"), json::parse(R"({"err":"it broke"})"));
    EXPECT_TRUE(r->at("badResult").contains("err")) << r->at("badResult");

    // Answers come in the order the commands finish, not the order of calls.
    EXPECT_EQ(r->at("order"), json::parse(R"(["second","first"])"));

    // Both listeners of the page and the child frame's listener get the first
    // tick, despite a handler that throws; after unlisten only "b" and the
    // child get the second; nobody listening to "tock" hears "tick".
    EXPECT_EQ(r->at("events"), json::parse(R"([["a","tick",{"n":1}],["b",1],["b",2]])"));
    EXPECT_EQ(r->at("child"), json::parse(R"([["child",1],["child",2]])"));

    EXPECT_EQ(r->at("afterMalformed"), json::parse(R"({"ok":{"still":"working"}})"));
    EXPECT_EQ(r->at("many"), json::parse(R"({"count":5000,"inOrder":true})"));
    EXPECT_EQ(r->at("big"), json::parse(R"({"ok":2000000})"));
}

TEST_F(BridgeInWebView, DropsAnswersForAPageThatHasGone) {
    auto r = run_page("gone.html");
    ASSERT_TRUE(r.has_value()) << "the page never reported";
    EXPECT_EQ(r->at("answers"), json::parse(R"(["fresh-1","fresh-2"])"));
    // The left-behind call still ran to its end.
    EXPECT_EQ(slow_finished, 3);
}

}  // namespace
}  // namespace oriel::shell
