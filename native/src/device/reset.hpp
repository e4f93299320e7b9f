#pragma once

#include "platform/serial_line.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace oriel::device {

// How a board is put into its download mode.
enum class ResetKind {
    classic,   // a USB-to-UART bridge with the usual two transistors: DTR to IO0, RTS to EN
    tight,     // the same circuit, both lines changed in one call (POSIX only)
    usb_jtag,  // the chip's own USB-Serial/JTAG port (vendor 0x303A, product 0x1001)
    none,      // the board is held in download mode already
};

// One step of a reset: set a modem line, set both at once, or wait.
struct ResetStep {
    enum class Line { dtr, rts, both, wait };
    Line line = Line::wait;
    bool level = false;  // DTR's level for both
    bool rts = false;    // RTS's level for both
    std::chrono::milliseconds wait{0};

    bool operator==(const ResetStep&) const = default;
};

using Sleep = std::function<void(std::chrono::milliseconds)>;

// The resets to try in turn on a port: the USB-Serial/JTAG one alone on the
// chip's own port (chosen by its product id, not the vendor alone), else the
// tight and then the classic one where the lines change together, else the
// classic one.
std::vector<ResetKind> download_resets(std::optional<std::uint16_t> usb_vendor,
                                       std::optional<std::uint16_t> usb_product, bool lines_change_together);

// Into the download mode; `attempt` counts from 0, and the classic and tight
// resets hold IO0 longer on every other attempt for boards with a slow EN circuit.
std::vector<ResetStep> download_reset(ResetKind kind, unsigned attempt);

// Out of the download mode into the written firmware: EN pulsed low through RTS.
std::vector<ResetStep> hard_reset();

// Plays `steps` on `line`. False when the line refused a modem line (a
// pseudo-terminal has none): the rest is then skipped.
bool play_reset(platform::SerialLine& line, std::span<const ResetStep> steps, const Sleep& sleep);

}  // namespace oriel::device
