#pragma once

#include "device/connect.hpp"
#include "device/loader.hpp"
#include "error/error.hpp"
#include "flashing/events.hpp"
#include "platform/serial_line.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace oriel::flashing {

// The serial line to one board and the loader over it. The line can be
// opened anew: on a line whose modem lines cannot reset the board, that is
// what sends a board back to its ROM (a simulated board, bridges that reset
// on open).
class BoardLink {
public:
    // `reset_kind`: how the board is reset into download mode first, which
    // decides how it is watched over and left.
    static Result<BoardLink> open(std::string port, device::ResetKind reset_kind, std::stop_token stop);

    // Closes the line and opens it again a moment later, so that the other
    // end sees it closed.
    Result<void> reopen(const device::Sleep& sleep);
    device::Loader& loader() { return *loader_; }
    platform::SerialLine& line() { return *line_; }
    const std::string& port() const { return port_; }

    device::ResetKind reset_kind() const { return reset_kind_; }
    // The chip once it is known (a row of the chip table), for the way out of download mode.
    const device::Chip* chip() const { return chip_; }
    void set_chip(const device::Chip* chip) { chip_ = chip; }

private:
    BoardLink(std::string port, device::ResetKind reset_kind, std::stop_token stop)
        : port_(std::move(port)), stop_(std::move(stop)), reset_kind_(reset_kind) {}
    Result<void> open_line();

    std::string port_;
    std::stop_token stop_;
    device::ResetKind reset_kind_ = device::ResetKind::classic;
    const device::Chip* chip_ = nullptr;
    std::unique_ptr<platform::SerialLine> line_;
    std::optional<device::Loader> loader_;
};

// What a job learnt of its board before it touches the flash.
struct BoardSession {
    device::Identity identity;
    std::optional<std::uint64_t> flash_size;  // from the flash's JEDEC id, where it could be read
    bool secure_download = false;             // only uncompressed writes, no digests
};

// The board of a built-in job after connect(): identified, its watchdogs
// stopped on USB-Serial/JTAG (nothing feeds them there while it waits), its
// flash attached and its size read from the JEDEC id, which the "已连接: …"
// line shows. The sink learns the board as soon as it is known.
Result<BoardSession> start_board_session(BoardLink& link, ProgressSink& sink);

// Then, once the job knows it will touch the flash: the flasher stub loaded
// ("已加载烧录程序"), or a line saying why the ROM serves (`use_stub` false,
// secure download mode, chips and revisions the stub does not run on, a ROM
// that refuses it, a stub that never greets: the board is then reset into its
// ROM again).
Result<void> load_flasher(BoardLink& link, ProgressSink& sink, const BoardSession& session,
                          const device::ConnectOptions& options, bool use_stub, const device::Sleep& sleep);

// "4MB", "256KB": a flash size as the texts write it.
std::string flash_size_text(std::uint64_t bytes);

}  // namespace oriel::flashing
