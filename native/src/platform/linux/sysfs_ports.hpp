#pragma once

#include "error/error.hpp"

#include "platform/serial_ports.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace oriel::platform::sysfs {

// The serial port listing read from a sysfs tree at `sysfs_root`, ports named
// under `dev_root`; list_serial_ports() reads "/sys" and "/dev". Tests point it
// at a fake tree.
Result<std::vector<SerialPortInfo>> list_serial_ports_in(const std::filesystem::path& sysfs_root,
                                                         const std::filesystem::path& dev_root);

}  // namespace oriel::platform::sysfs
