// A whole built-in session (connect, identify, load the flasher stub,
// prepare, write, verify, leave) against a board whose every answer comes
// from the fuzz input: the session ends, whatever the board says, and when
// it reports the images written, the board answered each one's digest and
// what went over the line was each image's compressed stream, block by
// block in order.
//
// Input: one byte of flags (bit 0: the line has modem lines; bit 1: change
// to 921600 baud; bit 2: the chip's own USB-Serial/JTAG port; bit 3: load a
// stub and speak its protocol from its greeting on), then records
// of a length byte and that many bytes. Each request written, and each rise
// of EN (RTS from high to low), lets the next record arrive; a line with
// nothing left to give falls silent, then fails.
#include "device/connect.hpp"
#include "device/stub_start.hpp"
#include "device/watchdogs.hpp"
#include "device/writer.hpp"
#include "property.hpp"
#include "text/hex.hpp"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>

namespace {

using oriel::Result;
using oriel::device::Bytes;

class FuzzLine : public oriel::platform::SerialLine {
public:
    FuzzLine(std::span<const std::uint8_t> records, bool modem_lines) : records_(records), modem_(modem_lines) {}

    Result<void> write(std::span<const std::uint8_t> bytes) override {
        sent.insert(sent.end(), bytes.begin(), bytes.end());
        release();
        return {};
    }

    Result<std::size_t> read(std::span<std::uint8_t> into, std::chrono::milliseconds) override {
        if (pending_.empty()) {
            // A short silence, enough for a short SYNC wait to pass; then the board is gone.
            if (++silent_reads_ > 2) return oriel::fail(oriel::ErrorKind::system, "silent");
            return std::size_t{0};
        }
        silent_reads_ = 0;
        const std::size_t count = std::min(into.size(), pending_.size());
        std::copy_n(pending_.begin(), count, into.begin());
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
        return count;
    }

    Result<void> set_baud(std::uint32_t) override { return {}; }
    Result<void> set_dtr(bool) override { return modem(); }
    Result<void> set_rts(bool level) override {
        if (auto set = modem(); !set) return set;
        if (rts_ && !level) release();  // EN rises: the ROM prints its boot text
        rts_ = level;
        return {};
    }
    Result<void> set_lines(bool, bool rts) override { return set_rts(rts); }
    void discard_input() override {}

    Bytes sent;

private:
    Result<void> modem() const {
        if (!modem_) return oriel::fail(oriel::ErrorKind::system, "Inappropriate ioctl for device");
        return {};
    }

    void release() {
        silent_reads_ = 0;
        if (records_.empty()) return;
        const std::size_t size = std::min<std::size_t>(records_[0], records_.size() - 1);
        pending_.insert(pending_.end(), records_.begin() + 1, records_.begin() + 1 + static_cast<std::ptrdiff_t>(size));
        records_ = records_.subspan(1 + size);
    }

    std::span<const std::uint8_t> records_;
    bool modem_;
    bool rts_ = false;
    std::deque<std::uint8_t> pending_;
    unsigned silent_reads_ = 0;
};

// Two small images, each one ROM block once compressed.
std::vector<oriel::device::Image> images() {
    Bytes bootloader(3000);
    Bytes app(5000);
    for (std::size_t i = 0; i < bootloader.size(); ++i) bootloader[i] = static_cast<std::uint8_t>(i * 7 % 251);
    for (std::size_t i = 0; i < app.size(); ++i) app[i] = static_cast<std::uint8_t>(i % 13);
    return {oriel::device::pack_image(0x0, bootloader), oriel::device::pack_image(0x10000, app)};
}

std::string hex(std::span<const unsigned char> bytes) {
    return oriel::text::hex_bytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A stand-in for a chip's stub: its bytes do not matter to the line, its
// shape does (a text segment of two RAM blocks, a data segment of one).
oriel::device::StubImage stub() {
    return {.entry = 0x40380000,
            .segments = {{.address = 0x40380000, .bytes = Bytes(0x2000, 0x13)},
                         {.address = 0x3FC80000, .bytes = Bytes(0x100, 0x42)}}};
}

// The digest as the ROM sends it (hexadecimal text, found in `lower_case`,
// the input in lower case) or the stub (raw bytes, SLIP-escaped in `input`).
bool digest_sent(std::string_view lower_case, std::string_view input, std::span<const unsigned char, 16> md5) {
    Bytes escaped;
    oriel::device::slip_encode(Bytes(md5.begin(), md5.end()), escaped);
    const std::string_view raw(reinterpret_cast<const char*>(escaped.data()) + 1, escaped.size() - 2);
    return lower_case.find(hex(md5)) != std::string_view::npos || input.find(raw) != std::string_view::npos;
}

std::uint32_t u32_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
           std::uint32_t{bytes[at + 3]} << 24;
}

// Every request is one well-formed frame; the data blocks' payloads, in order.
Bytes data_blocks_sent(const Bytes& sent) {
    oriel::device::SlipReader reader(1 << 16);
    reader.feed(sent);
    Bytes streams;
    std::uint32_t expected_sequence = 0;
    while (auto frame = reader.next_frame()) {
        FUZZ_REQUIRE(frame->size() >= 8 && (*frame)[0] == 0x00);
        const std::size_t size = std::size_t{(*frame)[2]} | std::size_t{(*frame)[3]} << 8;
        FUZZ_REQUIRE(size + 8 == frame->size());
        if ((*frame)[1] == 0x10) expected_sequence = 0;  // FLASH_DEFL_BEGIN
        if ((*frame)[1] != 0x11) continue;               // FLASH_DEFL_DATA
        const auto data = std::span(*frame).subspan(8);
        FUZZ_REQUIRE(data.size() >= 16 && u32_at(data, 0) + 16 == data.size());
        FUZZ_REQUIRE(u32_at(data, 4) == expected_sequence++);
        std::uint8_t checksum = 0xEF;
        for (const std::uint8_t byte : data.subspan(16)) checksum ^= byte;
        FUZZ_REQUIRE(u32_at(*frame, 4) == checksum);
        streams.insert(streams.end(), data.begin() + 16, data.end());
    }
    return streams;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace device = oriel::device;
    if (size == 0) return 0;
    const std::uint8_t flags = data[0];
    const std::span<const std::uint8_t> input(data, size);
    FuzzLine line(input.subspan(1), (flags & 1) != 0);
    device::Loader loader(line);
    const device::Sleep no_sleep = [](std::chrono::milliseconds) {};
    const bool usb_jtag = (flags & 4) != 0;
    const device::ResetKind port = usb_jtag ? device::ResetKind::usb_jtag : device::ResetKind::classic;
    const auto written_images = images();

    const device::ConnectOptions options{
        .resets = {port}, .attempts = 2, .syncs_per_attempt = 2, .sync_timeout = std::chrono::milliseconds{1}};
    bool written = false;
    std::optional<device::Identity> identity;
    if (device::connect(loader, options, no_sleep)) {
        if (auto found = device::identify(loader)) {
            identity = *found;
            const bool quiet = !usb_jtag || device::disable_watchdogs(loader, identity->chip).has_value();
            // The flash's pins to the ROM, and again to a stub that took over from it.
            const bool attached = quiet && device::attach_flash(loader).has_value();
            const bool loaded = attached && ((flags & 8) == 0 || (device::start_stub(loader, stub()).has_value() &&
                                                                  device::attach_flash(loader).has_value()));
            const device::WriteSettings settings{.baud = (flags & 2) != 0 ? 921600U : 115200U};
            const device::WriteEvents events{
                .image_started = [](std::size_t) -> Result<void> { return {}; },
                .erasing = [](std::size_t) -> Result<void> { return {}; },
                .progress = [](std::size_t, std::size_t, std::size_t) {},
                .verifying = [](std::size_t) -> Result<void> { return {}; },
            };
            written = loaded && device::prepare_flash(loader, settings, no_sleep) &&
                      device::write_images(loader, identity->chip, written_images, events);
        }
    }
    device::leave_download_mode(loader, port, identity ? &identity->chip : nullptr, no_sleep);

    const Bytes streams = data_blocks_sent(line.sent);
    if (written) {
        Bytes expected;
        // The ROM's hexadecimal digest is taken in either case.
        std::string board(reinterpret_cast<const char*>(data), size);
        std::ranges::transform(board, board.begin(), [](unsigned char c) { return std::tolower(c); });
        const std::string_view input_text(reinterpret_cast<const char*>(data), size);
        for (const auto& image : written_images) {
            expected.insert(expected.end(), image.compressed.begin(), image.compressed.end());
            FUZZ_REQUIRE(digest_sent(board, input_text, image.md5));
        }
        FUZZ_REQUIRE(streams == expected);
    }
    return 0;
}
