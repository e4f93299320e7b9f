#pragma once

#include "device/commands.hpp"
#include "device/failure.hpp"
#include "device/loader_kind.hpp"
#include "device/packet.hpp"
#include "device/slip.hpp"
#include "platform/serial_line.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <span>
#include <stop_token>

namespace oriel::device {

// No read of the line lasts longer than this, so a stop is seen within it.
inline constexpr milliseconds read_slice{50};

// Request and answer over one serial line to a board's loader. Every wait
// reads the line in slices of read_slice and ends, cancelled, as soon as
// `stop` is requested; every wait has its deadline.
class Loader {
public:
    explicit Loader(platform::SerialLine& line, std::stop_token stop = {}) : line_(line), stop_(std::move(stop)) {}

    // Sends one request and waits up to its timeout for the answer to that
    // command, skipping anything else that arrives (more SYNC answers, boot
    // text, noise). A failure status is a device_error; silence is no_answer;
    // a line that fails is connection_lost; a command the loader lacks is
    // refused before anything is sent, as unsupported.
    std::expected<Response, Failure> command(const Request& request);

    std::expected<void, Failure> send(const Request& request);
    std::expected<Response, Failure> await(Command command, milliseconds timeout);

    // One raw SLIP frame as it arrives (the stub's greeting, READ_FLASH's
    // data): no_answer after `timeout`.
    std::expected<Bytes, Failure> await_frame(milliseconds timeout);
    // Sends `packet` as one SLIP frame, not a request (READ_FLASH's acknowledgements).
    std::expected<void, Failure> send_frame(std::span<const std::uint8_t> packet);

    std::expected<std::uint32_t, Failure> read_reg(std::uint32_t address);
    std::expected<void, Failure> write_reg(std::uint32_t address, std::uint32_t value);

    // Reads and drops whatever arrives until the line has been quiet for
    // `quiet`, but for no longer than `limit` in all: a board that keeps
    // talking is left talking.
    void drain(milliseconds quiet, milliseconds limit);

    // Drops what has arrived and not been read (after a reset or a baud change).
    void discard_input();

    // What answers: the ROM until a stub has been started.
    const LoaderKind& kind() const { return *kind_; }
    void set_kind(const LoaderKind& kind) { kind_ = &kind; }

    // The last words to a board are said after a stop too: its waits then
    // keep only their deadlines.
    void ignore_stop() { stop_ = {}; }

    // The first bytes that arrived outside any frame (the ROM's boot text), at most 1 KiB.
    const std::string& text_between_frames() const { return reader_.outside(); }
    void forget_text_between_frames() { reader_.forget_outside(); }

    bool stopped() const { return stop_.stop_requested(); }

    platform::SerialLine& line() { return line_; }

private:
    // One read of at most read_slice before `deadline`; cancelled on a stop.
    std::expected<void, Failure> read_some(std::chrono::steady_clock::time_point deadline);

    platform::SerialLine& line_;
    std::stop_token stop_;
    const LoaderKind* kind_ = &rom_loader;
    SlipReader reader_;
    Bytes outgoing_;
    std::array<std::uint8_t, 1024> incoming_{};
};

}  // namespace oriel::device
