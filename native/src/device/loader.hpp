#pragma once

#include "device/chips.hpp"
#include "device/failure.hpp"
#include "device/packet.hpp"
#include "device/slip.hpp"
#include "platform/serial_line.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <span>

namespace oriel::device {

using std::chrono::milliseconds;

// The ROM's answer time for any command that does no flash work.
inline constexpr milliseconds default_timeout{3000};

// Request and answer over one serial line to a board's ROM loader.
class Loader {
public:
    explicit Loader(platform::SerialLine& line) : line_(line) {}

    // Sends one request and waits for the answer to that command, skipping
    // anything else that arrives (more SYNC answers, boot text, noise). A
    // failure status is a device_error; silence until `timeout` is no_answer; a
    // line that fails is connection_lost.
    std::expected<Response, Failure> command(Command command, std::span<const std::uint8_t> data,
                                             std::uint32_t checksum = 0, milliseconds timeout = default_timeout);

    std::expected<void, Failure> send(Command command, std::span<const std::uint8_t> data, std::uint32_t checksum = 0);
    std::expected<Response, Failure> await(Command command, milliseconds timeout);

    std::expected<std::uint32_t, Failure> read_reg(std::uint32_t address);

    // Reads and drops whatever arrives until the line has been quiet for `quiet`.
    void drain(milliseconds quiet);

    // Drops what has arrived and not been read (after a reset or a baud change).
    void discard_input();

    platform::SerialLine& line() { return line_; }

private:
    platform::SerialLine& line_;
    SlipReader reader_;
    Bytes outgoing_;
    std::array<std::uint8_t, 1024> incoming_{};
};

}  // namespace oriel::device
