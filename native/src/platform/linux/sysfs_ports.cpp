#include "platform/linux/sysfs_ports.hpp"

#include "text/utf8.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <system_error>

namespace oriel::platform {

namespace fs = std::filesystem;

namespace {

// A sysfs attribute without its trailing line feed; absent when unreadable.
std::optional<std::string> read_attribute(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string value{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::nullopt;
    while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
    return text::utf8_lossy(value);
}

std::optional<std::uint16_t> read_hex_id(const fs::path& file) {
    const auto text = read_attribute(file);
    if (!text) return std::nullopt;
    std::uint16_t id = 0;
    const char* end = text->data() + text->size();
    const auto [stop, error] = std::from_chars(text->data(), end, id, 16);
    if (error != std::errc() || stop != end) return std::nullopt;
    return id;
}

// The name of the bus or class a sysfs device belongs to ("usb", "pci", ...).
std::string subsystem_of(const fs::path& device) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(device / "subsystem", ec);
    return ec ? std::string() : target.filename().string();
}

std::string driver_of(const fs::path& device) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(device / "driver", ec);
    return ec ? std::string() : target.filename().string();
}

bool within(const fs::path& at, const fs::path& root) {
    return std::mismatch(root.begin(), root.end(), at.begin(), at.end()).first == root.end();
}

// Since Linux 6.5 a serial-core port is a child ("serial8250:0.1", driver
// "port") of the device that owns it, so the 8250 driver sits on an ancestor.
bool owned_by_8250(const fs::path& device, const fs::path& devices_root) {
    for (fs::path at = device; at != devices_root && within(at, devices_root); at = at.parent_path()) {
        if (driver_of(at) == "serial8250") return true;
    }
    return false;
}

// A USB serial port's own device is an interface (cdc-acm) or a usb-serial
// port below one; the vendor and product live on the usb_device above, so
// the kind is decided by the first ancestor that tells it.
void classify(SerialPortInfo& port, const fs::path& device, const fs::path& devices_root) {
    for (fs::path at = device; at != devices_root && within(at, devices_root); at = at.parent_path()) {
        const std::string subsystem = subsystem_of(at);
        if (subsystem == "usb") {
            const auto vid = read_hex_id(at / "idVendor");
            const auto pid = read_hex_id(at / "idProduct");
            if (!vid || !pid) continue;  // an interface, not the device itself
            port.kind = PortKind::usb;
            port.usb = UsbIdentity{
                .vid = *vid,
                .pid = *pid,
                .serial_number = read_attribute(at / "serial"),
                .manufacturer = read_attribute(at / "manufacturer"),
                .product = read_attribute(at / "product"),
            };
            return;
        }
        if (subsystem == "pci") {
            port.kind = PortKind::pci;
            return;
        }
        if (subsystem == "bluetooth") {
            port.kind = PortKind::bluetooth;
            return;
        }
    }
}

}  // namespace

namespace sysfs {

Result<std::vector<SerialPortInfo>> list_serial_ports_in(const fs::path& sysfs_root, const fs::path& dev_root) {
    std::error_code ec;
    const fs::path devices_root = fs::weakly_canonical(sysfs_root / "devices", ec);
    if (ec) return fail(ErrorKind::system, ec.message());

    std::vector<SerialPortInfo> ports;
    for (fs::directory_iterator it(sysfs_root / "class" / "tty", ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const fs::path tty = it->path();
        // Terminals without a device link (consoles, ptys) are not serial ports.
        std::error_code link_ec;
        const fs::path device = fs::canonical(tty / "device", link_ec);
        if (link_ec) continue;

        // The 8250 driver registers a fixed number of ttyS ports whether or
        // not a UART answers; the absent ones report type 0.
        if (read_attribute(tty / "type") == "0" && owned_by_8250(device, devices_root)) continue;

        const std::string name = tty.filename().string();
        SerialPortInfo port;
        port.name = text::utf8_lossy((dev_root / name).string());
        if (name.starts_with("rfcomm")) {
            port.kind = PortKind::bluetooth;
        } else {
            classify(port, device, devices_root);
        }
        ports.push_back(std::move(port));
    }
    if (ec) return fail(ErrorKind::system, ec.message());

    std::ranges::sort(ports, {}, &SerialPortInfo::name);
    return ports;
}

}  // namespace sysfs

}  // namespace oriel::platform
