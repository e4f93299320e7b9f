// Where the Linux program looks for its resources and for the user's own
// packages: the installed layout and the base directory variables.
#include "platform/paths.hpp"
#include "support/environment.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

namespace oriel::platform {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnvironment;
using testing::TempDir;
using testing::write_file;

TEST(ResourceDir, IsTheShareFolderBesideAnInstalledProgramElseTheProgramsOwn) {
    TempDir root;
    const fs::path bin = root / "usr" / "bin";
    fs::create_directories(bin);
    EXPECT_EQ(resource_dir_for(bin), bin) << "no share folder: a build folder";

    // Existing is not enough: the share path must be a folder to be chosen over the program's own.
    write_file(root / "usr" / "share" / "oriel-flint", "a file, not a folder");
    EXPECT_EQ(resource_dir_for(bin), bin) << "a plain file of that name";

    fs::remove(root / "usr" / "share" / "oriel-flint");
    fs::create_directories(root / "usr" / "share" / "oriel-flint");
    // Paths compare by their elements, not by the file they lead to, so
    // "usr/bin/../share/oriel-flint" would fail here.
    EXPECT_EQ(resource_dir_for(bin), root / "usr" / "share" / "oriel-flint") << "written without the \"..\"";
}

TEST(UserDataDir, FollowsXdgDataHomeWhenAbsoluteElseTheDefaultUnderHome) {
    // An absolute XDG_DATA_HOME wins, even with HOME unset. An empty or relative one counts as
    // unset and leads to .local/share under HOME. With no HOME either, or an empty one, there is
    // no folder to give: the last two rows expect nullopt.
    const struct {
        std::optional<std::string> data_home, home;
        std::optional<std::string> expected;
    } cases[] = {
        {"/data/alice", "/home/alice", "/data/alice/oriel-flint"},
        {std::nullopt, "/home/alice", "/home/alice/.local/share/oriel-flint"},
        {"", "/home/alice", "/home/alice/.local/share/oriel-flint"},
        {"relative/data", "/home/alice", "/home/alice/.local/share/oriel-flint"},
        {"/data/alice", std::nullopt, "/data/alice/oriel-flint"},
        {std::nullopt, std::nullopt, std::nullopt},
        {"relative/data", "", std::nullopt},
    };
    for (const auto& c : cases) {
        // Both variables are set or unset for each row, so the tester's own environment has no say
        // in the result.
        ScopedEnvironment data_home("XDG_DATA_HOME", c.data_home);
        ScopedEnvironment home("HOME", c.home);
        const auto dir = user_data_dir();
        const auto shown = dir ? std::optional(dir->string()) : std::nullopt;
        EXPECT_EQ(shown, c.expected) << "XDG_DATA_HOME=" << c.data_home.value_or("(unset)")
                                     << " HOME=" << c.home.value_or("(unset)");
    }
}

// The flash log's folder: the same reading of its own variable, with its own default.
TEST(UserStateDir, FollowsXdgStateHomeWhenAbsoluteElseTheDefaultUnderHome) {
    const struct {
        std::optional<std::string> state_home;
        std::string expected;
    } cases[] = {
        {"/state/alice", "/state/alice/oriel-flint"},
        {std::nullopt, "/home/alice/.local/state/oriel-flint"},
        {"relative/state", "/home/alice/.local/state/oriel-flint"},
    };
    // Set to an absolute folder throughout, so that reading the data variable by mistake would
    // give /data/alice/oriel-flint and fail each row.
    ScopedEnvironment data_home("XDG_DATA_HOME", "/data/alice");
    ScopedEnvironment home("HOME", "/home/alice");
    for (const auto& c : cases) {
        // Scoped to one turn of the loop, while the two variables above hold for all rows.
        ScopedEnvironment state_home("XDG_STATE_HOME", c.state_home);
        EXPECT_EQ(user_state_dir(), fs::path(c.expected)) << "XDG_STATE_HOME=" << c.state_home.value_or("(unset)");
    }
}

}  // namespace
}  // namespace oriel::platform
