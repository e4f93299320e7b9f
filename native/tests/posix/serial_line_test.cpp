/*
 * Runs a serial line against a pseudo-terminal, with the test playing the board. Where a port is
 * needed, `Pty` opens the pair and `open_serial_line` gets the client's name, while the test reads
 * and writes the master descriptor directly. Failures are checked as returned values, some down to
 * their exact text and kind.
 */
#include "platform/serial_line.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace oriel::platform {
namespace {

using namespace std::chrono_literals;

// The board's end of a pseudo-terminal, as the simulated boards use.
struct Pty {
    int board = -1;
    std::string port;
    Pty() {
        int client = -1;
        char name[256] = {};
        // Fatal `ASSERT_` macros cannot be used in a constructor, so a failed `openpty` is
        // recorded and construction runs on. Only the client's name is kept, since the line under
        // test opens that side again by path.
        EXPECT_EQ(::openpty(&board, &client, name, nullptr, nullptr), 0);
        ::close(client);
        port = name;
    }
    ~Pty() { ::close(board); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
};

TEST(SerialLine, CarriesRawBytesBothWays) {
    Pty pty;
    auto line = open_serial_line(pty.port, 115200);
    ASSERT_TRUE(line) << line.error().text;
    // Bytes a cooked terminal would change: CR, LF, ^C, ^D, 0xFF.
    const std::vector<std::uint8_t> out = {0xC0, '\r', '\n', 0x03, 0x04, 0x11, 0xFF, 0xC0};
    ASSERT_TRUE((*line)->write(out));
    // Room for twice the 8 bytes sent, so an inserted byte shows up: LF expanded to CR LF would
    // make the count 9.
    std::vector<std::uint8_t> seen(16);
    ASSERT_EQ(::read(pty.board, seen.data(), seen.size()), static_cast<ssize_t>(out.size()));
    seen.resize(out.size());
    EXPECT_EQ(seen, out);

    ASSERT_EQ(::write(pty.board, out.data(), out.size()), static_cast<ssize_t>(out.size()));
    std::vector<std::uint8_t> in(16);
    const auto got = (*line)->read(in, 1000ms);
    ASSERT_TRUE(got);
    in.resize(*got);
    EXPECT_EQ(in, out);
}

TEST(SerialLine, ReadWaitsOnlyItsTimeoutAndFailsOnceTheOtherEndIsGone) {
    // Held by pointer so that the board's end can be closed in the middle of the test.
    auto pty = std::make_unique<Pty>();
    auto line = open_serial_line(pty->port, 115200);
    ASSERT_TRUE(line);
    std::vector<std::uint8_t> in(16);
    // Silence is a success with a count of 0, which callers can tell from the error expected once
    // the other end has closed.
    const auto quiet = (*line)->read(in, 20ms);
    ASSERT_TRUE(quiet);
    EXPECT_EQ(*quiet, 0u);
    pty.reset();  // the board's side closes, as a simulated board that is unplugged
    EXPECT_FALSE((*line)->read(in, 1000ms));
}

TEST(SerialLine, APseudoTerminalHasNoModemLinesButTakesBaudRates) {
    Pty pty;
    auto line = open_serial_line(pty.port, 115200);
    ASSERT_TRUE(line);
    EXPECT_FALSE((*line)->set_dtr(true));
    EXPECT_FALSE((*line)->set_rts(false));
    EXPECT_TRUE((*line)->set_baud(921600));
    const auto odd = (*line)->set_baud(123456);
    ASSERT_FALSE(odd);
    EXPECT_EQ(odd.error().text, "unsupported baud rate 123456");
    EXPECT_EQ(odd.error().kind, ErrorKind::refused_input);
}

TEST(SerialLine, AMissingPortSaysWhy) {
    const auto line = open_serial_line("/dev/ttyNONE.oriel-test", 115200);
    ASSERT_FALSE(line);
    EXPECT_EQ(line.error().text, "No such file or directory");
    EXPECT_EQ(line.error().kind, ErrorKind::not_found);
}

}  // namespace
}  // namespace oriel::platform
