#pragma once

#include "error/error.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace oriel::platform {

enum class PortKind { usb, pci, bluetooth, unknown };

struct UsbIdentity {
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    std::optional<std::string> serial_number;
    std::optional<std::string> manufacturer;
    std::optional<std::string> product;
};

struct SerialPortInfo {
    std::string name;  // what the port is opened by (/dev/ttyUSB0, COM3)
    PortKind kind = PortKind::unknown;
    std::optional<UsbIdentity> usb;  // present for USB ports only
};

// Asks the operating system for the serial ports present right now, sorted by
// name so that repeated listings come in the same order. The error is the
// system's own description of what failed.
Result<std::vector<SerialPortInfo>> list_serial_ports();

}  // namespace oriel::platform
