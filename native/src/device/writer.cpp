#include "device/writer.hpp"

#include "device/deflate.hpp"
#include "device/watchdogs.hpp"

#include <algorithm>
#include <span>

namespace oriel::device {

namespace {

constexpr std::uint32_t rom_baud = 115200;
// Long enough for the ROM to take FLASH_DEFL_END before EN is pulsed.
constexpr milliseconds leave_answer_wait{500};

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

std::expected<void, Failure> write_one(Loader& loader, const Chip& chip, const Image& image, std::size_t index,
                                       const WriteEvents& events) {
    const Bytes& compressed = image.compressed;
    const std::uint32_t block_size = loader.kind().block_size;
    const auto blocks = static_cast<std::uint32_t>((compressed.size() + block_size - 1) / block_size);

    // The erase: the ROM clears the sectors the image's bytes cover, no more.
    if (loader.kind().erases_at_begin && events.erasing) {
        if (auto said = events.erasing(index); !said) return event_failed(std::move(said.error().text));
    }
    if (auto begun = loader.command(
            request::flash_defl_begin(chip, loader.kind(), image.size, blocks, block_size, image.offset));
        !begun) {
        return std::unexpected(while_writing(std::move(begun.error()), index, image.offset));
    }

    // The stub answers a block before it writes it: its answer waits for the
    // block before, and the last block is written only once the next request
    // is answered.
    const bool answers_first = loader.kind().answers_before_writing;
    InflateCounter inflated;
    std::size_t previous_share = 0;
    std::size_t done = 0;
    events.progress(index, done, compressed.size());
    for (std::uint32_t sequence = 0; sequence < blocks; ++sequence) {
        const auto block =
            std::span(compressed).subspan(done, std::min<std::size_t>(block_size, compressed.size() - done));
        // What the acknowledged blocks inflate to is on flash; this block's share is its own time.
        const auto written = static_cast<std::uint32_t>(inflated.total());
        const std::size_t share = inflated.add(block);
        const std::size_t waited_for = answers_first ? std::max(share, previous_share) : share;
        if (auto sent = loader.command(request::flash_defl_data(block, sequence, waited_for)); !sent) {
            return std::unexpected(while_writing(std::move(sent.error()), index, image.offset + written));
        }
        previous_share = share;
        done += block.size();
        events.progress(index, done, compressed.size());
    }
    if (answers_first) {
        Request dummy = request::read_reg(chip_magic_register);
        dummy.timeout = write_timeout(previous_share);
        if (auto flushed = loader.command(dummy); !flushed) {
            const auto written = static_cast<std::uint32_t>(inflated.total() - previous_share);
            return std::unexpected(while_writing(std::move(flushed.error()), index, image.offset + written));
        }
    }
    // No FLASH_DEFL_END here: the ROM leaves its loader on it, whatever its
    // argument, and the images are still to be checked.
    return {};
}

std::expected<void, Failure> verify_one(Loader& loader, const Image& image, std::size_t index) {
    auto answer = loader.command(request::spi_flash_md5(image.offset, image.size));
    if (!answer) return std::unexpected(while_writing(std::move(answer.error()), index, image.offset + image.size));
    if (md5_from_answer(loader.kind(), answer->data) != image.md5) {
        return std::unexpected(Failure{.kind = Failure::Kind::digest_mismatch, .image = index});
    }
    return {};
}

}  // namespace

std::expected<void, Failure> attach_flash(Loader& loader) {
    if (auto attached = loader.command(request::spi_attach(loader.kind())); !attached) {
        return std::unexpected(std::move(attached.error()));
    }
    return {};
}

std::expected<void, Failure> prepare_flash(Loader& loader, const WriteSettings& settings, const Sleep& sleep) {
    if (auto set = loader.command(request::spi_set_params(settings.flash_size)); !set) {
        return std::unexpected(std::move(set.error()));
    }

    if (settings.baud == 0 || settings.baud == rom_baud) return {};
    // The answer still comes at the old rate; both sides switch after it.
    if (auto changed = loader.command(request::change_baudrate(loader.kind(), settings.baud, rom_baud)); !changed) {
        return std::unexpected(std::move(changed.error()));
    }
    if (auto switched = loader.line().set_baud(settings.baud); !switched) {
        Failure failure{.kind = Failure::Kind::connection_lost};
        failure.detail = std::move(switched.error().text);
        return std::unexpected(std::move(failure));
    }
    sleep(milliseconds{50});
    loader.discard_input();
    return {};
}

std::expected<void, Failure> write_images(Loader& loader, const Chip& chip, const std::vector<Image>& images,
                                          const WriteEvents& events) {
    for (std::size_t index = 0; index < images.size(); ++index) {
        if (loader.stopped()) return std::unexpected(Failure{.kind = Failure::Kind::cancelled});
        if (auto started = events.image_started(index); !started) return event_failed(std::move(started.error().text));
        if (auto written = write_one(loader, chip, images[index], index, events); !written) return written;
    }
    for (std::size_t index = 0; index < images.size(); ++index) {
        if (loader.stopped()) return std::unexpected(Failure{.kind = Failure::Kind::cancelled});
        if (auto announced = events.verifying(index); !announced)
            return event_failed(std::move(announced.error().text));
        if (auto checked = verify_one(loader, images[index], index); !checked) return checked;
    }
    return {};
}

bool leave_download_mode(Loader& loader, ResetKind port, const Chip* chip, const Sleep& sleep) {
    loader.ignore_stop();
    if (port == ResetKind::usb_jtag && chip != nullptr && chip->watchdog_reset && watchdog_reset(loader, *chip))
        return true;
    // The stub runs the firmware on FLASH_DEFL_END only while a write is open
    // (after an erase or a read none is): an empty one is opened first, its
    // answer passed over by the wait for the end's.
    if (&loader.kind() == &stub_loader && chip != nullptr) {
        std::ignore = loader.send(request::flash_defl_begin(*chip, stub_loader, 0, 0, stub_loader.block_size, 0));
    }
    // The ROM's own way out, which also serves a line without modem lines;
    // a board that is gone or refuses it is still reset below where it can be.
    bool rom_left = false;
    if (loader.send(request::flash_defl_end(true)))
        rom_left = loader.await(Command::flash_defl_end, leave_answer_wait).has_value();
    const bool pulsed = play_reset(loader.line(), hard_reset(), sleep);
    // On USB-Serial/JTAG that pulse is a core reset, which keeps a board put
    // in download mode by hand waiting there.
    if (port == ResetKind::usb_jtag) return false;
    return pulsed || rom_left;
}

}  // namespace oriel::device
