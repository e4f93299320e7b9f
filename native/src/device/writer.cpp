/*
 * Drives a board's flash through the Loader, from setup to the start of its firmware.
 * prepare_flash attaches the flash and may raise the baud rate, write_images sends all compressed
 * images and then checks every digest, and leave_download_mode ends the session. Setup has to come
 * first, because the writes rely on the attached flash and on both sides using the same rate.
 * Setup and writing stop at the first Failure, which during writing also carries the image and the
 * flash address reached.
 */
#include "device/writer.hpp"

#include "device/deflate.hpp"

#include <algorithm>
#include <span>
#include <string_view>

namespace oriel::device {

namespace {

constexpr std::uint32_t rom_baud = 115200;
constexpr std::uint32_t mebibyte = 1024 * 1024;

// At 30000 ms per MiB, 2 MiB gives 60000 ms, while 64 KiB gives 1875 ms and is raised to the 3000
// ms default. The byte count is 64 bits wide because the product for a few MiB no longer fits in
// 32.
milliseconds per_mebibyte(milliseconds per_mib, std::uint64_t bytes) {
    const auto scaled = milliseconds{static_cast<milliseconds::rep>(per_mib.count() * bytes / mebibyte)};
    return std::max(default_timeout, scaled);
}

std::expected<void, Failure> event_failed(std::string detail) {
    Failure failure{.kind = Failure::Kind::event_failed};
    failure.detail = std::move(detail);
    return std::unexpected(std::move(failure));
}

// A board that stops answering while it writes has gone as surely as an unplugged one.
Failure while_writing(Failure failure, std::size_t image, std::uint32_t offset) {
    // Other kinds, such as device_error, keep their kind and only gain the image and offset.
    if (failure.kind == Failure::Kind::no_answer) failure.kind = Failure::Kind::connection_lost;
    failure.image = image;
    failure.offset = offset;
    return failure;
}

// High nibble first and in lower case: the byte 0x0A becomes "0a", 32 characters in all.
std::string hex_digest(const std::array<unsigned char, 16>& digest) {
    constexpr std::string_view digits = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : digest) {
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

std::expected<void, Failure> write_one(Loader& loader, const ChipFacts& chip, const Image& image, std::size_t index,
                                       const WriteEvents& events, const std::stop_token& stop) {
    const Bytes& compressed = image.compressed;
    const std::uint32_t size = image.size;
    // Rounded up so a short last block counts: 1025 compressed bytes make 2 blocks.
    const auto blocks = static_cast<std::uint32_t>((compressed.size() + rom_block_size - 1) / rom_block_size);

    Bytes begin;
    put_u32(begin, size);  // the erase: the ROM clears the sectors these bytes cover, no more
    put_u32(begin, blocks);
    put_u32(begin, rom_block_size);
    put_u32(begin, image.offset);
    // Chips with this flag take a fifth word; sending it to the others would make the request
    // longer than they expect. Zero asks for a plain write.
    if (chip.begin_takes_encrypted_flag) put_u32(begin, 0);
    // The answer comes only after the erase, so the timeout grows with the plain size and not with
    // the compressed one.
    if (auto begun = loader.command(Command::flash_defl_begin, begin, 0, erase_timeout(size)); !begun) {
        return std::unexpected(while_writing(std::move(begun.error()), index, image.offset));
    }

    std::size_t done = 0;
    events.progress(index, done, compressed.size());
    Bytes packet;
    for (std::uint32_t sequence = 0; sequence < blocks; ++sequence) {
        // Checked only between blocks, so no request is left without its answer. Blocks already
        // acknowledged stay on flash.
        if (stop.stop_requested()) return std::unexpected(Failure{.kind = Failure::Kind::cancelled});
        const auto block =
            std::span(compressed).subspan(done, std::min<std::size_t>(rom_block_size, compressed.size() - done));
        packet.clear();
        // Four words precede the block: its length, its sequence number and two zeros. The
        // checksum below covers the block alone, not these 16 bytes.
        put_u32(packet, static_cast<std::uint32_t>(block.size()));
        put_u32(packet, sequence);
        put_u32(packet, 0);
        put_u32(packet, 0);
        packet.insert(packet.end(), block.begin(), block.end());
        // The ROM inflates and writes before it answers: allow for the block's share of the image.
        const auto inflated = static_cast<std::uint32_t>(std::uint64_t{size} * block.size() / compressed.size()) + 1;
        auto sent = loader.command(Command::flash_defl_data, packet, data_checksum(block), write_timeout(inflated));
        if (!sent) {
            // done excludes the block that just failed. Inflating the acknowledged part turns a
            // position in the compressed stream into a flash address; a failure on the first block
            // gives image.offset itself.
            const auto written = static_cast<std::uint32_t>(inflated_size(std::span(compressed).first(done)));
            return std::unexpected(while_writing(std::move(sent.error()), index, image.offset + written));
        }
        // Advanced only after the board's answer, which is what makes done a count of acknowledged
        // bytes for both the progress event and the failure address.
        done += block.size();
        events.progress(index, done, compressed.size());
    }
    // No FLASH_DEFL_END here: the ROM leaves its loader on it, whatever its
    // argument, and the images are still to be checked.
    return {};
}

std::expected<void, Failure> verify_one(Loader& loader, const Image& image, std::size_t index) {
    const std::uint32_t size = image.size;
    Bytes request;
    put_u32(request, image.offset);
    put_u32(request, size);
    put_u32(request, 0);
    put_u32(request, 0);
    auto answer = loader.command(Command::spi_flash_md5, request, 0, digest_timeout(size));
    // All blocks were acknowledged before checking began, so the address written up to is the end
    // of the image.
    if (!answer) return std::unexpected(while_writing(std::move(answer.error()), index, image.offset + size));
    // The digest is compared as hexadecimal text. Lowering A to F matches what hex_digest
    // produces, and an answer of another length counts as a mismatch too.
    std::string reported(answer->data.begin(), answer->data.end());
    std::ranges::transform(reported, reported.begin(), [](char c) { return c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c; });
    if (reported != hex_digest(image.md5)) {
        return std::unexpected(Failure{.kind = Failure::Kind::digest_mismatch, .image = index});
    }
    return {};
}

}  // namespace

milliseconds erase_timeout(std::uint32_t bytes) { return per_mebibyte(milliseconds{30000}, bytes); }
milliseconds write_timeout(std::uint32_t bytes) { return per_mebibyte(milliseconds{40000}, bytes); }
milliseconds digest_timeout(std::uint32_t bytes) { return per_mebibyte(milliseconds{8000}, bytes); }

std::expected<void, Failure> prepare_flash(Loader& loader, const WriteSettings& settings, const Sleep& sleep) {
    Bytes attach;
    put_u32(attach, 0);  // the default SPI pins
    put_u32(attach, 0);
    if (auto attached = loader.command(Command::spi_attach, attach); !attached) {
        return std::unexpected(std::move(attached.error()));
    }
    Bytes params;
    put_u32(params, 0);  // flash id
    put_u32(params, settings.flash_size);
    put_u32(params, 64 * 1024);  // block
    put_u32(params, 4 * 1024);   // sector
    put_u32(params, 256);        // page
    put_u32(params, 0xFFFF);     // status mask
    if (auto set = loader.command(Command::spi_set_params, params); !set)
        return std::unexpected(std::move(set.error()));

    // Returning here leaves the line's rate and any input waiting on it untouched.
    if (settings.baud == 0 || settings.baud == rom_baud) return {};
    Bytes change;
    put_u32(change, settings.baud);
    put_u32(change, 0);  // the ROM knows its own rate
    // The answer still comes at the old rate; both sides switch after it.
    if (auto changed = loader.command(Command::change_baudrate, change); !changed) {
        return std::unexpected(std::move(changed.error()));
    }
    // Must follow the board's answer: switching earlier would make that answer unreadable. If the
    // port refuses the new rate, the board has already agreed to it, so the connection is reported
    // as lost.
    if (auto switched = loader.line().set_baud(settings.baud); !switched) {
        Failure failure{.kind = Failure::Kind::connection_lost};
        failure.detail = std::move(switched.error().text);
        return std::unexpected(std::move(failure));
    }
    // Gives both sides time to settle. Bytes caught during the change may be garbled, so they are
    // dropped along with any partial frame before the next command.
    sleep(milliseconds{50});
    loader.discard_input();
    return {};
}

std::expected<void, Failure> write_images(Loader& loader, const ChipFacts& chip, const std::vector<Image>& images,
                                          const WriteEvents& events, const std::stop_token& stop) {
    for (std::size_t index = 0; index < images.size(); ++index) {
        if (stop.stop_requested()) return std::unexpected(Failure{.kind = Failure::Kind::cancelled});
        if (auto started = events.image_started(index); !started) return event_failed(std::move(started.error().text));
        // A failure here returns before the checking pass, so later images are not started and
        // even the finished ones go unverified.
        if (auto written = write_one(loader, chip, images[index], index, events, stop); !written) return written;
    }
    for (std::size_t index = 0; index < images.size(); ++index) {
        // A stop requested during the checks also reports cancelled, although every image has been
        // written by then. An empty list gets past both loops and succeeds without sending
        // anything.
        if (stop.stop_requested()) return std::unexpected(Failure{.kind = Failure::Kind::cancelled});
        if (auto announced = events.verifying(index); !announced)
            return event_failed(std::move(announced.error().text));
        if (auto checked = verify_one(loader, images[index], index); !checked) return checked;
    }
    return {};
}

void leave_download_mode(Loader& loader, const Sleep& sleep) {
    Bytes run_app;
    put_u32(run_app, 0);
    // The ROM's own way out, which also serves a line without modem lines;
    // a board that is gone or refuses it is still reset below where it can be.
    if (loader.send(Command::flash_defl_end, run_app))
        std::ignore = loader.await(Command::flash_defl_end, milliseconds{500});
    // Runs whether or not the ROM answered. The result is dropped because a line without modem
    // lines refuses the first step, and then the command above was the only way out.
    play_reset(loader.line(), hard_reset(), sleep);
}

}  // namespace oriel::device
