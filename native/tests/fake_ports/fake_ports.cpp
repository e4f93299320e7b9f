// The port listing of the test builds of both programs (oriel-flint-fake-ports,
// oriel-flint-cli-fake-ports): the ports named, one per line, in the file that
// ORIEL_FAKE_PORTS names, read afresh on every listing so that a test can make
// ports appear and go. No file, no ports. Linked in place of the system
// listing; never part of a shipped program.
#include "platform/serial_ports.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace oriel::platform {

Result<std::vector<SerialPortInfo>> list_serial_ports() {
    std::vector<SerialPortInfo> ports;
    const char* file = std::getenv("ORIEL_FAKE_PORTS");
    if (file == nullptr) return ports;
    std::ifstream names(file, std::ios::binary);
    for (std::string name; std::getline(names, name);) {
        if (name.empty()) continue;
        ports.push_back(
            {name, PortKind::usb, UsbIdentity{0x303A, 0x1001, std::nullopt, "oriel-flint tests", "Fake port"}});
    }
    std::ranges::sort(ports, {}, &SerialPortInfo::name);
    return ports;
}

}  // namespace oriel::platform
