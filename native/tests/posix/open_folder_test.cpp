/*
 * Checks that open_folder hands xdg-open the folder as a single argument and turns a failure into
 * an error. A recording script, alone on PATH, appends its arguments to a file that the tests then
 * compare with the folder asked for. The last test goes the longer way, through a command called
 * on a session.
 */
#include "platform/open_folder.hpp"
#include "cli/session.hpp"
#include "support/environment.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace oriel::platform {
namespace {

using testing::ScopedEnvironment;
using testing::TempDir;

// An xdg-open that writes down what it was given, alone on PATH.
class RecordingOpener {
public:
    explicit RecordingOpener(int status = 0) {
        std::filesystem::create_directories(dir_ / "bin");
        // One line per argument, so a path split at its spaces would show up as several lines. The
        // stream is a temporary and closes at the end of this statement: Linux refuses to execute
        // a file still open for writing.
        std::ofstream(dir_ / "bin" / "xdg-open")
            << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << (dir_ / "opened").string() << "'\nexit " << status << "\n";
        std::filesystem::permissions(dir_ / "bin" / "xdg-open", std::filesystem::perms::owner_all);
    }

    std::string opened() const {
        std::ifstream in(dir_ / "opened");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    const TempDir& dir() const { return dir_; }

private:
    TempDir dir_;
    // Must stay below dir_, whose path it reads: members are initialised in the order of their
    // declaration.
    ScopedEnvironment path_{"PATH", (dir_ / "bin").string()};
};

TEST(OpenFolder, HandsTheFolderToXdgOpenAndSaysWhenItCannot) {
    {
        RecordingOpener opener;
        const auto folder = opener.dir() / "a folder, with spaces";
        ASSERT_TRUE(open_folder(folder));
        EXPECT_EQ(opener.opened(), folder.string() + "\n");
    }
    {
        RecordingOpener opener(4);
        const auto refused = open_folder(opener.dir().path());
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().text, "xdg-open exited with code 4");
    }
    // A PATH of one empty folder, so there is no xdg-open to find.
    TempDir empty;
    ScopedEnvironment path("PATH", empty.path().string());
    const auto missing = open_folder(empty.path());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, ErrorKind::not_found);
}

TEST(OpenFolder, TheCommandMakesTheLogsFolderAndOpensIt) {
    RecordingOpener opener;
    ScopedEnvironment state("XDG_STATE_HOME", (opener.dir() / "state").string());
    cli::Session session([](std::string_view, std::string_view) {});
    const auto answer = session.call_and_wait("open_log_folder", bridge::Arguments::object());
    ASSERT_TRUE(answer.ok) << answer.text;
    const auto folder = opener.dir() / "state" / "oriel-flint";
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(opener.opened(), folder.string() + "\n");
}

}  // namespace
}  // namespace oriel::platform
