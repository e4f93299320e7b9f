// choose_file through the registry both programs register: what it refuses
// before any dialog opens, and how the dialog's answer reaches the page.
#include "bridge/registry.hpp"
#include "commands/commands.hpp"
#include "platform/paths.hpp"
#include "support/flashing_emitter.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace oriel::commands {
namespace {

using json = bridge::Arguments;
using namespace std::chrono_literals;

// Answers each question from a thread of its own, a moment later, as a
// window's dialog does.
class ScriptedChooser : public bridge::FileChooser {
public:
    // The chooser keeps one scripted answer for its whole life, and every question gets a copy of
    // it.
    explicit ScriptedChooser(bridge::FileChoice answer) : answer_(std::move(answer)) {}
    // A std::thread that is still joinable when destroyed ends the program, so each answering
    // thread is joined first. This also means that no callback runs after the chooser is gone.
    ~ScriptedChooser() override {
        for (auto& thread : threads_) thread.join();
    }

    // Records the question and returns at once; the answer comes later from another thread. The
    // command must therefore cope with a callback that arrives after choose_file has returned.
    void choose_file(bridge::FileQuestion question, bridge::FileChosen done) override {
        std::lock_guard lock(mutex_);
        asked_.push_back(std::move(question));
        // The thread owns its copies of the answer and the callback, so it needs neither the mutex
        // nor the chooser's members. The lambda is mutable because it moves the answer out of its
        // own capture.
        threads_.emplace_back([answer = answer_, done = std::move(done)]() mutable {
            std::this_thread::sleep_for(50ms);
            done(std::move(answer));
        });
    }

    // Returns a copy made under the lock, so a test can inspect it while answering threads still
    // run.
    std::vector<bridge::FileQuestion> asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    bridge::FileChoice answer_;
    std::mutex mutex_;
    std::vector<bridge::FileQuestion> asked_;
    std::vector<std::thread> threads_;
};

class ChooseFileCommand : public ::testing::Test {
protected:
    // Runs choose_file through a fresh registry and turns the asynchronous answer into a return
    // value. The ten seconds are a ceiling for a lost answer, far above the 50 ms the scripted
    // dialog takes; running out fails the test instead of hanging it.
    bridge::Answer call(bridge::FileChooser* chooser, const json& args) {
        const auto app = program_app_handle(emitter_, runtime_, chooser);
        bridge::Registry registry(app);
        register_commands(registry);
        std::promise<bridge::Answer> answered;
        registry.call("choose_file", args, [&](bridge::Answer answer) { answered.set_value(std::move(answer)); });
        auto future = answered.get_future();
        if (future.wait_for(10s) != std::future_status::ready) {
            ADD_FAILURE() << "no answer";
            return {false, "no answer"};
        }
        return future.get();
    }

    testing::RecordingEmitter emitter_;
    bridge::Runtime runtime_{2, 1};
};

TEST_F(ChooseFileCommand, RefusesArgumentsBeforeAnyDialogOpens) {
    const std::string title_error = "invalid args `title` for command `choose_file`: ";
    const std::string filter_error = "invalid args `filter` for command `choose_file`: ";
    const std::string one_extension = filter_error + "expected one extension such as `*.csv`";
    struct Case {
        json args;
        std::string error;
    };
    // The order of checks shows in the first cases: an empty object lacks both keys, yet the error
    // names only the title. An array is not read by position, so it too counts as lacking the
    // title. The pattern must be a star, a dot and one plain extension: a list, a folder part, a
    // space, a second star and an extension of 17 letters are each refused.
    const Case cases[] = {
        {json::object(), title_error + "command choose_file missing required key title"},
        {json::array({"T", "*.csv"}), title_error + "command choose_file missing required key title"},
        {{{"title", 3}, {"filter", "*.csv"}}, title_error + "expected a string"},
        {{{"title", "T"}}, filter_error + "command choose_file missing required key filter"},
        {{{"title", "T"}, {"filter", nullptr}}, filter_error + "expected a string"},
        {{{"title", "T"}, {"filter", "csv"}}, one_extension},
        {{{"title", "T"}, {"filter", ".csv"}}, one_extension},
        {{{"title", "T"}, {"filter", "*."}}, one_extension},
        {{{"title", "T"}, {"filter", "*"}}, one_extension},
        {{{"title", "T"}, {"filter", "*.*"}}, one_extension},
        {{{"title", "T"}, {"filter", "*.csv;*.exe"}}, one_extension},
        {{{"title", "T"}, {"filter", "../*.csv"}}, one_extension},
        {{{"title", "T"}, {"filter", "*.c v"}}, one_extension},
        {{{"title", "T"}, {"filter", "*.abcdefghijklmnopq"}}, one_extension},
    };
    // A question that slipped through would be answered as dismissed, which counts as success, so
    // the failure checks below would catch it as well.
    ScriptedChooser chooser(std::nullopt);
    for (const auto& c : cases) {
        const auto answer = call(&chooser, c.args);
        EXPECT_FALSE(answer.ok) << c.args.dump();
        EXPECT_EQ(answer.text, c.error) << c.args.dump();
    }
    // A key given twice is refused too, whichever it is.
    for (const char* text :
         {R"({"title":"T","title":"U","filter":"*.csv"})", R"({"title":"T","filter":"*.csv","filter":"*.txt"})"}) {
        // The arguments are parsed from text because the repeated key has to survive into them.
        // Parsing succeeds; it is the command that refuses.
        const auto args = bridge::parse_arguments(text);
        ASSERT_TRUE(args);
        const auto answer = call(&chooser, *args);
        EXPECT_FALSE(answer.ok) << text;
        EXPECT_NE(answer.text.find("duplicate"), std::string::npos) << answer.text;
    }
    // One chooser served all the calls above, so a single empty list covers every case.
    EXPECT_TRUE(chooser.asked().empty());
}

TEST_F(ChooseFileCommand, AsksTheDialogAndAnswersItsChoice) {
    // The backslashes, quotes, space and Chinese text make the path one that must be escaped to
    // travel as a JSON string.
    const auto chosen = platform::path_from_text("D:\\产线\\\"批次\" 7\\SERIALS.CSV");
    struct Case {
        const char* what;
        bridge::FileChoice choice;
        bridge::Answer answer;
    };
    // The three forms of a choice map to three answers: a path becomes a JSON string, a dismissed
    // dialog is a success with null, and an error becomes a failure whose text is passed on as it
    // is, without JSON quoting.
    const Case cases[] = {
        {"a file", chosen, {true, json(platform::path_text(chosen)).dump()}},
        {"dismissed", std::nullopt, {true, "null"}},
        {"no dialog",
         std::unexpected(std::string("a file dialog is already open")),
         {false, "a file dialog is already open"}},
    };
    for (const auto& c : cases) {
        // A new chooser for each case keeps the count of questions at exactly one.
        ScriptedChooser chooser(c.choice);
        const auto answer = call(&chooser, {{"title", "选择 CSV 文件"}, {"filter", "*.CSV"}});
        EXPECT_EQ(std::pair(answer.ok, answer.text), std::pair(c.answer.ok, c.answer.text)) << c.what;
        const auto asked = chooser.asked();
        ASSERT_EQ(asked.size(), 1u) << c.what;
        EXPECT_EQ(asked[0].title, "选择 CSV 文件");
        // The pattern reaches the dialog in the capitals the page sent.
        EXPECT_EQ(asked[0].pattern, "*.CSV");
    }
}

TEST_F(ChooseFileCommand, IsRefusedInAProgramWithoutAWindow) {
    // Both arguments are valid here, so the refusal can only come from the absent chooser.
    const auto answer = call(nullptr, {{"title", "T"}, {"filter", "*.csv"}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, "choose_file needs the window's file dialog");
}

}  // namespace
}  // namespace oriel::commands
