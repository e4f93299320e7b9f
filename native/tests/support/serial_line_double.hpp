#pragma once

#include "error/error.hpp"

#include "device/packet.hpp"
#include "device/reset.hpp"
#include "device/slip.hpp"
#include "platform/serial_line.hpp"
#include "text/md5.hpp"

#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace oriel::testing {

using device::Bytes;

// A serial line in memory. It records every modem-line change with the time of
// a clock that only the reset's sleeps move, hands the requests it receives
// to `answer`, and reads back whatever that queued.
class SerialLineDouble : public platform::SerialLine {
public:
    struct Change {
        std::chrono::milliseconds at;
        char line;  // 'D' for DTR, 'R' for RTS; 'd' and 'r' for both set in one call
        bool level;
        bool operator==(const Change&) const = default;
    };

    bool has_modem_lines = true;
    bool gone = false;  // every read and write fails, as after an unplug
    std::vector<Change> changes;
    std::chrono::milliseconds now{0};
    std::vector<Bytes> requests;  // each request's packet, unescaped
    std::vector<std::uint32_t> bauds;
    std::function<void(const Bytes& request)> answer = [](const Bytes&) {};
    std::deque<std::uint8_t> incoming;
    std::string boot_text;         // what the ROM prints each time EN rises (RTS goes low)
    std::size_t status_bytes = 4;  // at the end of each response: the ROM's 4, the stub's 2

    // The returned function moves `now` without waiting. It holds a pointer to this object, which
    // must outlive it.
    device::Sleep sleep() {
        return [this](std::chrono::milliseconds time) { now += time; };
    }

    // Adds no SLIP framing, so a test can put noise or broken frames on the line.
    void queue(std::string_view raw) { incoming.insert(incoming.end(), raw.begin(), raw.end()); }

    // Queues one SLIP frame that is no response (the stub's greeting).
    void queue_frame(std::string_view packet) {
        Bytes frame;
        device::slip_encode(Bytes(packet.begin(), packet.end()), frame);
        incoming.insert(incoming.end(), frame.begin(), frame.end());
    }

    // Queues one response: direction 1, the command, size, value, data, the status bytes.
    void respond(std::uint8_t command, std::uint32_t value = 0, const Bytes& data = {}, std::uint8_t status = 0,
                 std::uint8_t error = 0) {
        Bytes packet = {0x01, command, 0, 0};
        device::put_u32(packet, value);
        packet.insert(packet.end(), data.begin(), data.end());
        packet.insert(packet.end(), {status, error});
        packet.insert(packet.end(), status_bytes - 2, 0);
        const std::size_t size = packet.size() - 8;
        packet[2] = static_cast<std::uint8_t>(size);
        packet[3] = static_cast<std::uint8_t>(size >> 8);
        Bytes frame;
        device::slip_encode(packet, frame);
        incoming.insert(incoming.end(), frame.begin(), frame.end());
    }

    Result<void> write(std::span<const std::uint8_t> bytes) override {
        // Checked only on entry: when `answer` sets `gone`, the write that carried the request
        // still succeeds and the next call fails.
        if (gone) return fail(ErrorKind::system, "Input/output error");
        reader_.feed(bytes);
        while (auto frame = reader_.next_frame()) {
            requests.push_back(*frame);
            answer(*frame);
        }
        return {};
    }

    Result<std::size_t> read(std::span<std::uint8_t> into, std::chrono::milliseconds timeout) override {
        if (gone) return fail(ErrorKind::system, "Input/output error");
        if (incoming.empty()) {
            // Waits at most 2 ms of real time, however long the timeout, and reports 0 bytes
            // rather than an error. `now` does not move here.
            std::this_thread::sleep_for(std::min(timeout, std::chrono::milliseconds{2}));
            return 0;
        }
        std::size_t count = 0;
        // What does not fit stays queued: 10 bytes read through a 4-byte span arrive as 4, 4 and
        // 2.
        while (count < into.size() && !incoming.empty()) {
            into[count++] = incoming.front();
            incoming.pop_front();
        }
        return count;
    }

    Result<void> set_baud(std::uint32_t baud) override {
        bauds.push_back(baud);
        return {};
    }
    Result<void> set_dtr(bool level) override { return modem('D', level); }
    Result<void> set_rts(bool level) override { return modem('R', level); }
    Result<void> set_lines(bool dtr, bool rts) override {
        if (auto set = modem('d', dtr); !set) return set;
        return modem('r', rts);
    }
    void discard_input() override { incoming.clear(); }

    // The commands of the requests received, in order.
    std::vector<std::uint8_t> commands() const {
        std::vector<std::uint8_t> result;
        for (const Bytes& request : requests) result.push_back(request.at(1));
        return result;
    }

private:
    Result<void> modem(char line, bool level) {
        if (!has_modem_lines) return fail(ErrorKind::system, "Inappropriate ioctl for device");
        changes.push_back({now, line, level});
        if ((line == 'R' || line == 'r') && !level) queue(boot_text);
        return {};
    }

    device::SlipReader reader_{70000};
};

// Words are little-endian and start after the 8-byte header, so index 3 begins at byte 20. A
// request too short for the word makes at() throw.
inline std::uint32_t word_at(const Bytes& request, std::size_t index) {
    const std::size_t at = 8 + 4 * index;
    return std::uint32_t{request.at(at)} | std::uint32_t{request.at(at + 1)} << 8 |
           std::uint32_t{request.at(at + 2)} << 16 | std::uint32_t{request.at(at + 3)} << 24;
}

// Just enough of an ESP32-family ROM to write through: it answers every
// request, erases the sectors a begin covers, inflates the data blocks into
// its flash and answers MD5 requests from it; code loaded into RAM and run
// greets as the flasher stub and answers as it does from then on, and the SPI
// controller's user command reads `flash_id`. Tests bend it through its fields.
class FakeRom {
public:
    std::uint32_t magic = 0x00F01D83;  // ESP32
    std::map<std::uint32_t, std::uint32_t> registers = {{0x3FF5A004, 0x6B0C2A1F}, {0x3FF5A008, 0x00005C1E}};
    std::uint32_t flash_id = 0x164020;  // a 4 MiB chip
    bool stub_greets = true;
    bool stub_running = false;
    std::map<std::uint32_t, Bytes> ram;  // what MEM_DATA loaded, by load address
    Bytes flash = Bytes(4 * 1024 * 1024, 0xFF);
    // How many data blocks it takes before the line goes (nothing: never).
    std::optional<std::size_t> unplug_after;
    // Called after the count goes up but before the block is inflated, so the flash does not hold
    // that block yet.
    std::function<void(std::size_t blocks_taken)> on_block = [](std::size_t) {};
    std::map<std::uint8_t, std::uint8_t> refuse;  // command -> error code it answers with
    bool corrupt_digest = false;
    std::size_t blocks_taken = 0;

    // The callback keeps a pointer to this object, which is why copying is deleted. Nothing may be
    // written to the line once the ROM is destroyed.
    explicit FakeRom(SerialLineDouble& line) : line_(line) {
        line.answer = [this](const Bytes& request) { take(request); };
    }
    ~FakeRom() { inflateEnd(&stream_); }
    FakeRom(const FakeRom&) = delete;
    FakeRom& operator=(const FakeRom&) = delete;

private:
    void take(const Bytes& request) {
        const std::uint8_t command = request.at(1);
        if (auto refused = refuse.find(command); refused != refuse.end()) {
            line_.respond(command, 0, {}, 1, refused->second);
            return;
        }
        switch (command) {
            case 0x08:
                for (int i = 0; i < 8; ++i) line_.respond(command, 0x20120707);
                return;
            case 0x0A: {
                const std::uint32_t address = word_at(request, 0);
                line_.respond(command, address == 0x40001000 ? magic : registers[address]);
                return;
            }
            case 0x09: {
                const std::uint32_t address = word_at(request, 0);
                registers[address] = word_at(request, 1);
                // The user command of the SPI controller (the ESP32's W0 lies further out).
                if (registers[address] == 1U << 18) {
                    registers[address + (address == 0x3FF42000 ? 0x80 : 0x58)] = flash_id;
                    registers[address] = 0;
                }
                break;
            }
            case 0x05: load_at_ = word_at(request, 3); break;
            case 0x07: ram[load_at_].insert(ram[load_at_].end(), request.begin() + 24, request.end()); break;
            case 0x06:
                line_.respond(command);
                if (stub_greets) {
                    line_.queue_frame("OHAI");
                    stub_running = true;
                    line_.status_bytes = 2;
                }
                return;
            case 0x10: {
                const std::uint32_t size = word_at(request, 0);
                const std::uint32_t offset = word_at(request, 3);
                const std::uint32_t first = offset / 4096 * 4096;
                const std::uint32_t last = (offset + size + 4095) / 4096 * 4096;
                std::fill(flash.begin() + first, flash.begin() + last, 0xFF);
                inflateEnd(&stream_);
                stream_ = {};
                inflateInit(&stream_);
                write_at_ = offset;
                break;
            }
            case 0x11: {
                if (unplug_after && blocks_taken == *unplug_after) {
                    line_.gone = true;
                    return;
                }
                ++blocks_taken;
                on_block(blocks_taken);
                Bytes block(request.begin() + 24, request.end());
                Bytes out(64 * 1024);
                stream_.next_in = block.data();
                stream_.avail_in = static_cast<uInt>(block.size());
                do {
                    stream_.next_out = out.data();
                    stream_.avail_out = static_cast<uInt>(out.size());
                    inflate(&stream_, Z_SYNC_FLUSH);
                    const std::size_t produced = out.size() - stream_.avail_out;
                    for (std::size_t i = 0; i < produced; ++i) flash[write_at_ + i] &= out[i];
                    write_at_ += static_cast<std::uint32_t>(produced);
                } while (stream_.avail_out == 0);
                break;
            }
            case 0x13: {
                const std::uint32_t offset = word_at(request, 0);
                const std::uint32_t size = word_at(request, 1);
                std::string_view region(reinterpret_cast<const char*>(flash.data()) + offset, size);
                const auto digest = text::md5(region);
                if (stub_running) {
                    Bytes raw(digest.begin(), digest.end());
                    if (corrupt_digest) raw[0] ^= 1;
                    line_.respond(command, 0, raw);
                    return;
                }
                std::string hex;
                for (const unsigned char byte : digest) {
                    hex += "0123456789abcdef"[byte >> 4];
                    hex += "0123456789abcdef"[byte & 0xF];
                }
                if (corrupt_digest) hex[0] = hex[0] == '0' ? '1' : '0';
                line_.respond(command, 0, Bytes(hex.begin(), hex.end()));
                return;
            }
            default: break;
        }
        line_.respond(command);
    }

    SerialLineDouble& line_;
    z_stream stream_{};
    std::uint32_t write_at_ = 0;
    std::uint32_t load_at_ = 0;
};

}  // namespace oriel::testing
