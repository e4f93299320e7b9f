#include "platform/linux/sysfs_ports.hpp"
#include "platform/serial_ports.hpp"

namespace oriel::platform {

// In a file of its own, so that a test build of the programs can link a
// listing of fake ports in its place.
Result<std::vector<SerialPortInfo>> list_serial_ports() { return sysfs::list_serial_ports_in("/sys", "/dev"); }

}  // namespace oriel::platform
