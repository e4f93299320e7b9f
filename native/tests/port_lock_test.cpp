#include "platform/port_lock.hpp"

#include "support/test_port.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace oriel::platform {
namespace {

TEST(PortLockKey, NamesOneFileInTheLockFolderPerPort) {
    const struct {
        std::string port;
        std::string key;
    } cases[] = {
        {"/dev/ttyUSB0", "_2Fdev_2FttyUSB0"},
        {"COM3", "COM3"},
        {"../../etc/passwd", ".._2F.._2Fetc_2Fpasswd"},
        {"a\\b:c", "a_5Cb_3Ac"},
        {"端口", "_E7_AB_AF_E5_8F_A3"},
        {"a_2Fb", "a_5F2Fb"},  // the escape character is escaped too, so "a/b" keeps a name of its own
    };
    for (const auto& c : cases) EXPECT_EQ(port_lock_key(c.port), c.key) << c.port;
}

TEST(PortLockKey, LongPortsStayShortAndDistinct) {
    const std::string stem(300, 'x');
    const auto first = port_lock_key(stem + "1");
    const auto second = port_lock_key(stem + "2");
    EXPECT_LE(first.size(), 160u);
    EXPECT_NE(first, second);
}

TEST(PortLock, OnePortOneHolder) {
    const auto port = testing::test_port();
    auto first = PortLock::acquire(port);
    ASSERT_TRUE(first.has_value()) << first.error().reason;

    auto second = PortLock::acquire(port);
    ASSERT_FALSE(second.has_value());
    EXPECT_TRUE(second.error().busy);

    // Another port is free meanwhile.
    EXPECT_TRUE(PortLock::acquire(testing::test_port("-other")).has_value());

    // A moved lock is still held, and released once by its last owner.
    std::optional<PortLock> moved(std::move(*first));
    EXPECT_FALSE(PortLock::acquire(port).has_value());
    moved.reset();
    EXPECT_TRUE(PortLock::acquire(port).has_value());
}

}  // namespace
}  // namespace oriel::platform
