// The access check on a port: what a user who may not use a device is told.
// Seeing a refusal takes another user, so these cases switch to "nobody" in
// a child process, which needs root (as in CI).
#include "platform/port_access.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace oriel::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// What port_access_problem(port) answers when asked by the user "nobody",
// or "(none)" for no problem.
std::string seen_by_nobody(const fs::path& port) {
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) return "no user nobody";
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_ends[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(2);
        const std::string answer = port_access_problem(port.string()).value_or("(none)");
        const bool written = ::write(pipe_ends[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
        ::_exit(written ? 0 : 3);
    }
    ::close(pipe_ends[1]);
    std::string answer;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed: " + std::to_string(status);
    return answer;
}

TEST(PortAccess, NoProblemForAnAbsentPortOrOneTheUserMayUse) {
    TempDir dir;
    EXPECT_EQ(port_access_problem((dir / "ttyUSB9").string()), std::nullopt);
    write_file(dir / "ttyUSB0", "");
    fs::permissions(dir / "ttyUSB0", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(port_access_problem((dir / "ttyUSB0").string()), std::nullopt);
}

TEST(PortAccess, RefusalSaysWhyAndWhatToDo) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to check as another user (CI runs as root)";
    const group* dialout = ::getgrnam("dialout");
    ASSERT_NE(dialout, nullptr);

    TempDir dir;
    // The folder must be open to "nobody": only the device itself refuses.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    const fs::path port = dir / "ttyUSB0";
    write_file(port, "");
    const auto rw = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write;
    const std::string refused = "无法使用串口 " + port.string() + ": 当前用户没有该串口的读写权限\n";
    const std::string ask_admin = "请让管理员为当前用户开放该串口的读写权限";

    const struct {
        const char* label;
        gid_t group;
        fs::perms mode;
        std::string expected;
    } cases[] = {
        {"a device of the dialout group", dialout->gr_gid, rw,
         refused + "该串口属于用户组 dialout，请把当前用户加入该组: sudo usermod -aG dialout nobody\n"
                   "然后注销并重新登录（或重启电脑），新的组成员身份才会生效"},
        {"root's group is no group to join", 0, rw, refused + ask_admin},
        {"a group without write access", dialout->gr_gid,
         fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read, refused + ask_admin},
        {"open to everyone", dialout->gr_gid, rw | fs::perms::others_read | fs::perms::others_write, "(none)"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(::chown(port.c_str(), 0, c.group), 0);
        fs::permissions(port, c.mode);
        EXPECT_EQ(seen_by_nobody(port), c.expected) << c.label;
    }
}

}  // namespace
}  // namespace oriel::platform
