#pragma once

#include "error/error.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

namespace oriel::platform {

// A serial connection as the board's loader sees it: raw bytes, 8N1, and the
// two modem lines that boards wire to their reset and boot pins. Errors are the
// system's description.
class SerialLine {
public:
    virtual ~SerialLine() = default;

    // Writes all of `bytes` before it returns.
    virtual Result<void> write(std::span<const std::uint8_t> bytes) = 0;

    // Waits at most `timeout` for bytes, then returns what has arrived (up to
    // the span's size); 0 means nothing came. An error means the line is gone
    // (a board unplugged, a device removed).
    virtual Result<std::size_t> read(std::span<std::uint8_t> into, std::chrono::milliseconds timeout) = 0;

    virtual Result<void> set_baud(std::uint32_t baud) = 0;

    // Whether the line can run at `baud`, asked of its driver without leaving
    // that rate set: fails as refused input for a rate it cannot take. A
    // line with no driver to ask (a test's double) takes every rate.
    virtual Result<void> check_baud(std::uint32_t /*baud*/) { return {}; }

    // Fail on a line without modem lines (a pseudo-terminal).
    virtual Result<void> set_dtr(bool level) = 0;
    virtual Result<void> set_rts(bool level) = 0;
    // Both lines; in one call where serial_lines_change_together(), else RTS then DTR.
    virtual Result<void> set_lines(bool dtr, bool rts) = 0;

    // Drops whatever was received and not yet read.
    virtual void discard_input() = 0;
};

// Whether set_lines changes DTR and RTS at the same instant (POSIX's
// TIOCMSET), as the "tight" reset of boards with a slow EN circuit needs.
bool serial_lines_change_together();

// Opens `name` (/dev/ttyUSB0, COM3) for this process alone, raw 8N1 at `baud`.
Result<std::unique_ptr<SerialLine>> open_serial_line(const std::string& name, std::uint32_t baud);

}  // namespace oriel::platform
