// The Linux port listing read from a fake sysfs tree: links and kernel
// layouts that only exist on Linux, so this file is built there alone.
#include "platform/linux/sysfs_ports.hpp"
#include "catalogue/ports.hpp"
#include "support/catalogue_fixtures.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace oriel::catalogue {
namespace {

namespace fs = std::filesystem;
using catalogue_testing::TempDir;
using catalogue_testing::write_file;

// A sysfs tree shaped like the kernel's: devices with `subsystem` and
// `driver` links, tty class entries that are links into the device tree.
class FakeSysfs {
public:
    explicit FakeSysfs(fs::path root) : root_(std::move(root)) { fs::create_directories(root_ / "class" / "tty"); }

    // Parents that do not exist yet are created as plain directories, without links or attributes.
    // Call it once per path when a subsystem is given: creating a link that already exists throws.
    fs::path device(const std::string& path, const std::string& subsystem,
                    const std::map<std::string, std::string>& attributes = {}) {
        const fs::path dir = root_ / "devices" / path;
        fs::create_directories(dir);
        if (!subsystem.empty()) {
            fs::create_directories(root_ / "bus" / subsystem);
            // The subsystem's name is the last component of the link's target, for example
            // `bus/usb-serial`.
            fs::create_directory_symlink(root_ / "bus" / subsystem, dir / "subsystem");
        }
        // Values end in a line feed, as the kernel writes them, while the expected results have
        // none, so the reader has to strip it.
        for (const auto& [name, value] : attributes) write_file(dir / name, value + "\n");
        return dir;
    }

    void driver(const fs::path& device, const std::string& name) {
        fs::create_directories(root_ / "drivers" / name);
        fs::create_directory_symlink(root_ / "drivers" / name, device / "driver");
    }

    // Builds both directions of the relation: `device` leads from the tty's directory up to its
    // owner, and the class entry leads down into the device tree. An empty `type` leaves that file
    // out, as for the USB and Bluetooth ports below.
    void tty(const std::string& name, const fs::path& device, const std::string& type = "") {
        const fs::path dir = device / "tty" / name;
        fs::create_directories(dir);
        // The tty directory lies two levels below its device, so this relative target is `../..`.
        fs::create_directory_symlink(fs::relative(device, dir), dir / "device");
        if (!type.empty()) write_file(dir / "type", type + "\n");
        // A relative target is resolved from the directory that holds the link. For ttyS4 it is
        // `../../devices/pci0000:00/0000:00:16.3/tty/ttyS4`, counted from `class/tty`.
        fs::create_directory_symlink(fs::relative(dir, root_ / "class" / "tty"), root_ / "class" / "tty" / name);
    }

    // Consoles and pseudo-terminals: in the tty class but without a device.
    void virtual_tty(const std::string& name) {
        const fs::path dir = root_ / "devices" / "virtual" / "tty" / name;
        fs::create_directories(dir);
        fs::create_directory_symlink(dir, root_ / "class" / "tty" / name);
    }

    const fs::path& root() const { return root_; }

private:
    fs::path root_;
};

class SysfsPortsTest : public ::testing::Test {
protected:
    // Must stay declared before `sysfs_`, whose initialiser uses its path: members are initialised
    // in order of declaration.
    TempDir dir_;
    FakeSysfs sysfs_{dir_.path() / "sys"};
};

// Registers ten tty entries in one tree and expects six back. ttyS0, ttyS2, console and tty0 must
// be left out.
TEST_F(SysfsPortsTest, ReadsKindsAndUsbIdentitiesSortedByName) {
    sysfs_.device("pci0000:00", "");
    sysfs_.device("pci0000:00/0000:00:14.0", "pci");
    // The root hub has a USB identity too. The expected ids of ttyUSB0 are those of device 1-2, so
    // a search up the tree has to take the nearest identity, not the topmost.
    sysfs_.device("pci0000:00/0000:00:14.0/usb1", "usb", {{"idVendor", "1d6b"}, {"idProduct", "0002"}});
    sysfs_.device("pci0000:00/0000:00:14.0/usb1/1-2", "usb",
                  {{"idVendor", "10c4"},
                   {"idProduct", "ea60"},
                   {"manufacturer", "Silicon Labs"},
                   {"product", "CP2102 USB to UART Bridge Controller"},
                   {"serial", "0001"}});
    // An interface carries no `idVendor`, so from ttyUSB0 the identity is found two levels up, at
    // 1-2.
    sysfs_.device("pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0", "usb");
    const auto usb_serial = sysfs_.device("pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0", "usb-serial");
    sysfs_.tty("ttyUSB0", usb_serial);

    // Without `manufacturer` and `product` the entry still counts as USB, and both texts become
    // null. Here the tty hangs directly on the interface, one level nearer to the identity than
    // with ttyUSB0.
    sysfs_.device("pci0000:00/0000:00:14.0/usb1/1-3", "usb", {{"idVendor", "303a"}, {"idProduct", "1001"}});
    const auto acm = sysfs_.device("pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0", "usb");
    sysfs_.tty("ttyACM0", acm);

    // This device also lies below a USB path, yet the port is expected as Bluetooth and without
    // ids.
    const auto hci = sysfs_.device("pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0/bluetooth/hci0", "bluetooth");
    sysfs_.tty("rfcomm0", hci);

    const auto legacy = sysfs_.device("platform/serial8250", "platform");
    sysfs_.driver(legacy, "serial8250");
    sysfs_.tty("ttyS0", legacy, "0");  // registered, but no UART behind it
    sysfs_.tty("ttyS1", legacy, "4");

    // The layout since Linux 6.5: a "port" device below the one that owns it.
    const auto port = sysfs_.device("platform/serial8250/serial8250:0/serial8250:0.2", "serial-base");
    sysfs_.driver(port, "port");
    sysfs_.tty("ttyS2", port, "0");
    // Same `port` driver as ttyS2 but with a nonzero type, so this one is listed. The type
    // decides, not the driver's name alone.
    const auto pnp_port = sysfs_.device("pnp0/00:00/00:00:0/00:00:0.0", "serial-base");
    sysfs_.driver(pnp_port, "port");
    sysfs_.tty("ttyS3", pnp_port, "4");

    // No driver link at all: the `pci` subsystem is enough for the kind PCI.
    const auto card = sysfs_.device("pci0000:00/0000:00:16.3", "pci");
    sysfs_.tty("ttyS4", card, "4");

    sysfs_.virtual_tty("console");
    sysfs_.virtual_tty("tty0");

    const auto ports = platform::sysfs::list_serial_ports_in(sysfs_.root(), "/dev");
    ASSERT_TRUE(ports) << ports.error().text;
    // Comparing the whole text fixes the order and the nulls as well. Ids are hexadecimal in sysfs
    // and decimal here: 10c4 becomes 4292 and ea60 becomes 60000.
    EXPECT_EQ(
        port_entries(*ports).dump(),
        R"([{"port_name":"/dev/rfcomm0","port_type":"Bluetooth","description":null,"manufacturer":null,"vid":null,"pid":null},)"
        R"({"port_name":"/dev/ttyACM0","port_type":"USB","description":null,"manufacturer":null,"vid":12346,"pid":4097},)"
        R"({"port_name":"/dev/ttyS1","port_type":"Unknown","description":null,"manufacturer":null,"vid":null,"pid":null},)"
        R"({"port_name":"/dev/ttyS3","port_type":"Unknown","description":null,"manufacturer":null,"vid":null,"pid":null},)"
        R"({"port_name":"/dev/ttyS4","port_type":"PCI","description":null,"manufacturer":null,"vid":null,"pid":null},)"
        R"({"port_name":"/dev/ttyUSB0","port_type":"USB","description":"CP2102 USB to UART Bridge Controller","manufacturer":"Silicon Labs","vid":4292,"pid":60000}])");
    // Fatal, because `back()` on an empty list is undefined. The last entry is ttyUSB0, and its
    // serial number is checked on the record because the JSON does not carry it.
    ASSERT_EQ(ports->size(), 6u);
    ASSERT_TRUE(ports->back().usb);
    EXPECT_EQ(ports->back().usb->serial_number, "0001");
}

TEST_F(SysfsPortsTest, NoPortsIsAnEmptyList) {
    sysfs_.virtual_tty("console");
    const auto ports = platform::sysfs::list_serial_ports_in(sysfs_.root(), "/dev");
    ASSERT_TRUE(ports) << ports.error().text;
    EXPECT_TRUE(ports->empty());
}

// A missing tree must be an error, unlike the tree above that merely has no real ports and gives
// an empty list.
TEST_F(SysfsPortsTest, UnreadableTtyClassIsTheSystemsError) {
    const auto ports = platform::sysfs::list_serial_ports_in(dir_.path() / "nothing", "/dev");
    ASSERT_FALSE(ports);
    EXPECT_EQ(ports.error().text, "No such file or directory");
}

}  // namespace
}  // namespace oriel::catalogue
