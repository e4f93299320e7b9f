// `oriel-flint-cli flash` with several ports, as scripts read it: the test
// build of the program, which lists the ports named in a file.
#include "support/cli_run.hpp"
#include "support/environment.hpp"
#include "support/flashing_tool.hpp"
#include "support/test_port.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

namespace oriel::testing {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

class CliBatch : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(package / "app.bin", "app");
        write_file(package / "manifest.json",
                   R"({"name":"n","version":"v","env":"e","chip":"esp32","flash_size":"4MB","baud":115200,)"
                   R"("flash_mode":"dio","flash_freq":"80m","erase_flash":false,"files":[)"
                   R"({"offset":"0x10000","path":"app.bin"}]})");
        // PATH is replaced by this one folder, not extended, so a real espflash on the machine is
        // not found in its place.
        install_tool(root / "bin" / tool_file_name);
    }

    // Puts the fixed arguments in front of the test's own, so a case that passes --flasher gives
    // that option a second time.
    CliRun flash(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), {"flash", "--firmware", package.string(), "--flasher", "espflash"});
        return run_program(FAKE_PORTS_CLI_PROGRAM, arguments);
    }

    // Must stay the first member: those below build their paths from it, and members are
    // initialised in order of declaration.
    TempDir root;
    std::filesystem::path package = root / "package";
    ScopedEnvironment path{"PATH", (root / "bin").string()};
    ScopedEnvironment home{"HOME", root.path().string()};
    ScopedEnvironment fake_ports{"ORIEL_FAKE_PORTS", (root / "ports").string()};
    StandInControl tool;
    const std::string a = test_port("-a"), b = test_port("-b");
};

// ordered_json keeps keys in the order they were read, which lets the tests fix the order a script
// sees. Plain json would sort them.
std::vector<std::string> keys(const ordered_json& object) {
    std::vector<std::string> names;
    for (const auto& [key, value] : object.items()) names.push_back(key);
    return names;
}

TEST_F(CliBatch, JsonLinesInterleaveThePortsThenAnswer) {
    // Both tools are still at work when the first event of either arrives.
    tool.script("sleep 400\nout 50%\n");
    // One failed port is enough to turn the exit status to 1, even though the other was flashed.
    const struct {
        const char* label;
        std::optional<std::string> failing;
        int status;
    } cases[] = {{"all succeed", std::nullopt, 0}, {"one fails", b, 1}};
    for (const auto& c : cases) {
        ScopedEnvironment fail("STAND_IN_FAIL_PORT", c.failing);
        const auto run = flash({"--port", a, "--port", b, "--json"});
        EXPECT_EQ(run.status, c.status) << c.label;
        ASSERT_GE(run.lines.size(), 2u) << c.label;

        std::map<std::string, std::vector<std::string>> stages;  // by port, "complete" for the result
        std::vector<std::string> order;                          // the port of each event line
        // The last line is the answer, not an event, so the loop stops before it. At least two
        // lines were asserted above.
        for (std::size_t i = 0; i + 1 < run.lines.size(); ++i) {
            const auto line = ordered_json::parse(run.lines[i]);
            ASSERT_EQ(keys(line), (std::vector<std::string>{"event", "payload"})) << run.lines[i];
            const auto& payload = line["payload"];
            const std::string port = payload["port"];
            order.push_back(port);
            if (line["event"] == "batch-progress") {
                EXPECT_EQ(keys(payload),
                          (std::vector<std::string>{"stage", "current", "total", "percentage", "message", "port"}));
                stages[port].push_back(payload["stage"]);
            } else {
                ASSERT_EQ(line["event"], "batch-complete") << run.lines[i];
                EXPECT_EQ(keys(payload), (std::vector<std::string>{"port", "success", "message"}));
                // An empty optional is unequal to any string, so when no port is to fail, success
                // is expected of both.
                EXPECT_EQ(payload["success"], port != c.failing) << run.lines[i];
                stages[port].push_back("complete");
            }
        }
        // Each port must finish exactly once, and nothing of that port may follow its result.
        for (const auto& port : {a, b}) {
            EXPECT_EQ(std::ranges::count(stages[port], "complete"), 1) << c.label << " " << port;
            EXPECT_EQ(stages[port].back(), "complete") << c.label << " " << port;
        }
        // Interleaved: the second port is under way before the first has finished.
        const auto first_of_b = std::ranges::find(order, b) - order.begin();
        // The distance from the back is turned into an index from the front. For a, b, a, b the
        // last a is at 4 - 1 - 1 = 2 and the first b at 1, which passes. Ports flashed one after
        // the other, a, a, b, b, give 1 and 2 and fail.
        const auto last_of_a = order.rend() - std::ranges::find(order.rbegin(), order.rend(), a) - 1;
        EXPECT_LT(first_of_b, last_of_a) << c.label;

        const auto answer = json::parse(run.lines.back());
        // A failed port is still reported under "ok", in the "failed" list with its error text;
        // the exit status is what tells a script of the failure.
        if (c.failing) {
            EXPECT_EQ(
                answer,
                json({{"ok",
                       {{"succeeded", {a}},
                        {"failed",
                         {{{"port", b},
                           {"error", "espflash 执行失败:\nSTDERR: Error: cannot open " + b + "\n\nSTDOUT: "}}}}}}}));
        } else {
            EXPECT_EQ(answer, json({{"ok", {{"succeeded", {a, b}}, {"failed", json::array()}}}}));
        }
    }
}

TEST_F(CliBatch, AllPortsTakesTheListAtStart) {
    const std::string c = test_port("-c");
    // Written out of order, so an answer of a, b, c cannot come from simply following the file.
    write_file(root / "ports", c + "\n" + a + "\n" + b + "\n");
    const auto run = flash({"--all-ports", "--json"});
    EXPECT_EQ(run.status, 0);
    ASSERT_FALSE(run.lines.empty());
    // In the listing's order, which is sorted by name.
    EXPECT_EQ(json::parse(run.lines.back()), json({{"ok", {{"succeeded", {a, b, c}}, {"failed", json::array()}}}}));
    // One run of the tool for each port listed.
    EXPECT_EQ(tool.runs().size(), 3u);

    // With no port to flash the command line is still well formed, so the status is 1 and not 2,
    // and even --json prints no answer.
    write_file(root / "ports", "");
    const auto none = flash({"--all-ports", "--json"});
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(none.lines.empty());
}

TEST_F(CliBatch, WrongCommandLinesExitWithTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {"--json"},                    // no port at all
        {"--port", a, "--all-ports"},  // two sources of ports
        {"--all-ports", "--watch"},
        {"--port", a, "--port", a},  // one port twice
        {"--port", a, "--port", b, "--baud", "fast"},
        {"--port", a, "--port"},  // a value missing
        {"--port", a, "--flasher", "stub"},
        {"--port", a, "--flasher"},
    };
    for (const auto& arguments : cases) {
        const auto run = flash(arguments);
        EXPECT_EQ(run.status, 2) << json(arguments).dump();
        EXPECT_TRUE(run.lines.empty()) << json(arguments).dump();
    }
    // Checked once after all cases: a wrong command line must be refused before the tool is
    // started for any port, including the valid ones named in it.
    EXPECT_TRUE(tool.runs().empty());
}

}  // namespace
}  // namespace oriel::testing
