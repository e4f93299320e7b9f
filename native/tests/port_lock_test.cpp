#include "platform/port_lock.hpp"

#include "support/special_files.hpp"
#include "support/temp_dir.hpp"
#include "support/test_port.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace oriel::platform {
namespace {

namespace fs = std::filesystem;

TEST(PortLockName, SpellingsOfOnePathAreOnePortAndOtherNamesNeverMeet) {
    const std::string port = testing::test_port();
#ifndef _WIN32
    // Path spellings are folded where ports are paths; Windows port names are not.
    const std::string dir = port.substr(0, port.rfind('/'));
    const std::string leaf = port.substr(port.rfind('/') + 1);
    for (const std::string& spelling : {dir + "/./" + leaf, dir + "//" + leaf, port + "/", port + "//"}) {
        EXPECT_EQ(port_lock_name(spelling), port_lock_name(port)) << spelling;
    }
#endif

    // Long names that share all but their end, the way a shortened key could
    // be made to collide, and names an escaping scheme could confuse.
    const std::string stem(300, 'x');
    const std::vector<std::string> distinct = {port,  port + "1", stem + "1", stem + "2",
                                               "a/b", "a_2Fb",    "COM3",     "端口"};
    std::set<std::string> names;
    for (const auto& name : distinct) {
        const std::string lock = port_lock_name(name);
        EXPECT_LE(fs::path(lock).filename().string().size(), 255u) << name;
        names.insert(lock);
    }
    EXPECT_EQ(names.size(), distinct.size());
}

TEST(PortLock, OnePortOneHolder) {
    const auto port = testing::test_port();
    auto first = PortLock::acquire(port);
    ASSERT_TRUE(first.has_value()) << first.error().text;

    auto second = PortLock::acquire(port);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().kind, oriel::ErrorKind::busy);

    // Another port is free meanwhile.
    EXPECT_TRUE(PortLock::acquire(testing::test_port("-other")).has_value());

    // A moved lock is still held, and released once by its last owner.
    std::optional<PortLock> moved(std::move(*first));
    EXPECT_FALSE(PortLock::acquire(port).has_value());
    moved.reset();
    EXPECT_TRUE(PortLock::acquire(port).has_value());
}

std::string port_of_thread(int thread) {
    std::string suffix(1, '-');
    suffix += std::to_string(thread);
    return testing::test_port(suffix);
}

// Each thread takes and releases a port of its own, over and over: a
// release that mixed up two threads' locks leaves a free port refused.
TEST(PortLock, ManyThreadsTakingAndReleasingNeverRefuseAFreePort) {
    constexpr int threads = 8;
    constexpr int rounds = 300;
    std::atomic<int> refused = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, port = port_of_thread(t)] {
            for (int round = 0; round < rounds; ++round) {
                if (!PortLock::acquire(port)) ++refused;
            }
        });
    }
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(refused.load(), 0);
    for (int t = 0; t < threads; ++t) EXPECT_TRUE(PortLock::acquire(port_of_thread(t)));
}

#ifndef _WIN32

// Whatever anyone planted at the lock's name is refused at once, and the port
// is not taken for busy: a FIFO would have kept an open waiting forever.
TEST(PortLock, PlantedThingsAtTheLockNameAreRefusedAtOnce) {
    const testing::TempDir dir;
    testing::write_file(dir / "target", "x");
    const struct {
        const char* what;
        std::function<void(const fs::path&)> plant;
    } cases[] = {
        {"FIFO", [](const fs::path& at) { testing::make_fifo(at); }},
        {"link to a file", [&](const fs::path& at) { fs::create_symlink(dir / "target", at); }},
        {"folder", [](const fs::path& at) { fs::create_directory(at); }},
    };
    for (const auto& c : cases) {
        const auto port = testing::test_port(std::string("-") + c.what);
        const fs::path lock = port_lock_name(port);
        std::error_code ignored;
        fs::remove_all(lock, ignored);
        c.plant(lock);
        testing::finishes_quickly(lock, [&] {
            const auto taken = PortLock::acquire(port);
            ASSERT_FALSE(taken.has_value()) << c.what;
            EXPECT_EQ(taken.error().kind, oriel::ErrorKind::system) << c.what;
            EXPECT_TRUE(taken.error().text.starts_with(lock.string() + ": ")) << taken.error().text;
        });
        fs::remove_all(lock, ignored);
    }
}

// Two device nodes with one device number are one device, wherever they lie.
TEST(PortLock, TwoNodesOfOneDeviceShareALock) {
    const testing::TempDir dir;
    const dev_t device = makedev(240, static_cast<unsigned>(::getpid()) & 0xFFu);
    if (::mknod((dir / "ttyA").c_str(), S_IFCHR | 0600, device) != 0) {
        GTEST_SKIP() << "making a device node needs root";
    }
    ASSERT_EQ(::mknod((dir / "ttyB").c_str(), S_IFCHR | 0600, device), 0);
    EXPECT_EQ(port_lock_name((dir / "ttyA").string()), port_lock_name((dir / "ttyB").string()));

    auto first = PortLock::acquire((dir / "ttyA").string());
    ASSERT_TRUE(first.has_value()) << first.error().text;
    const auto second = PortLock::acquire((dir / "ttyB").string());
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().kind, oriel::ErrorKind::busy);
}

// Runs `work` in a child process as `uid` under umask 077; its exit status.
int as_user(uid_t uid, const std::function<bool()>& work) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::umask(077);
        const bool switched = ::setgroups(0, nullptr) == 0 && ::setgid(uid) == 0 && ::setuid(uid) == 0;
        ::_exit(switched && work() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A lock file made by one user under umask 077 must not shut other users out.
TEST(PortLock, LockFileOfOneUserIsOpenToAllOthers) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to act as two other users";
    const auto port = testing::test_port();
    const fs::path lock = port_lock_name(port);
    std::error_code ignored;
    fs::remove(lock, ignored);

    EXPECT_EQ(as_user(65534, [&] { return PortLock::acquire(port).has_value(); }), 0);
    ASSERT_TRUE(fs::exists(lock));
    EXPECT_EQ(fs::status(lock).permissions() & fs::perms::all, fs::perms(0666));
    EXPECT_EQ(as_user(65533, [&] { return PortLock::acquire(port).has_value(); }), 0);
    fs::remove(lock, ignored);
}

#endif

}  // namespace
}  // namespace oriel::platform
