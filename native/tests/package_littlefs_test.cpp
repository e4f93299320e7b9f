// package_has_littlefs, which the configuration page asks before it offers the LittleFS switch.
#include "support/cli_run.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oriel::testing {
namespace {

// Runs package_has_littlefs through the console program's invoke and checks the start of its last
// output line: true or false for packages that can be read, an error for a path that is none, for
// a number in place of the path and for a missing argument.
TEST(PackageHasLittleFs, AnswersFromTheManifestAndRefusesWhatIsNoPackage) {
    const std::string samples = std::string(SOURCE_ROOT) + "/native/resources/firmware/";
    const struct {
        std::string args;
        std::string answer;
    } cases[] = {
        {R"({"firmware_path":")" + samples + R"(vesk/1.0.0-sample"})", R"({"ok":true})"},
        {R"({"firmware_path":")" + samples + R"(vesk/1.1.0-sample"})", R"({"ok":false})"},
        {R"({"firmware_path":")" + samples + R"(vesk/9.9"})", R"({"error":")"},
        {R"({"firmware_path":7})", R"({"error":"invalid args `firmware_path` for command `package_has_littlefs`)"},
        {R"({})", R"({"error":"invalid args `firmware_path` for command `package_has_littlefs`)"},
    };
    for (const auto& c : cases) {
        const auto run = run_cli({"invoke", "package_has_littlefs", c.args});
        // Calling back() on an empty vector is undefined, so a silent program has to stop here.
        ASSERT_FALSE(run.lines.empty()) << c.args;
        EXPECT_TRUE(run.lines.back().starts_with(c.answer)) << c.args << " → " << run.lines.back();
    }
}

}  // namespace
}  // namespace oriel::testing
