#pragma once

#include "device/connect.hpp"
#include "device/failure.hpp"
#include "device/image.hpp"
#include "device/loader.hpp"
#include "error/error.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace oriel::device {

// What the writer tells its caller while it works. A failed image_started or
// verifying ends the write with event_failed; progress cannot fail.
struct WriteEvents {
    std::function<Result<void>(std::size_t image)> image_started;
    // Of image `image`, `done` of `total` compressed bytes are acknowledged by the board.
    std::function<void(std::size_t image, std::size_t done, std::size_t total)> progress;
    std::function<Result<void>(std::size_t image)> verifying;
};

struct WriteSettings {
    std::uint32_t flash_size = 4 * 1024 * 1024;
    std::uint32_t baud = 115200;  // 0 or the ROM's own 115200 leaves the rate alone
};

// Packets of compressed data the ROM takes; its receive buffer is sized for this.
inline constexpr std::uint32_t rom_block_size = 0x400;

// The ROM's time for the flash work a command asks for: per MiB, never under the default.
milliseconds erase_timeout(std::uint32_t bytes);
milliseconds write_timeout(std::uint32_t bytes);
milliseconds digest_timeout(std::uint32_t bytes);

// After identify: SPI_ATTACH, SPI_SET_PARAMS with the flash size, then the
// baud rate change. Touches no flash.
std::expected<void, Failure> prepare_flash(Loader& loader, const WriteSettings& settings, const Sleep& sleep);

// Every image's compressed stream through FLASH_DEFL_BEGIN/DATA over the one
// connection, each erasing exactly the 4 KiB sectors it covers; then every
// image's MD5 read back from flash and compared with the MD5 of its bytes, so an erase
// that reached an earlier image is caught. Stops between blocks when `stop`
// is requested.
std::expected<void, Failure> write_images(Loader& loader, const ChipFacts& chip, const std::vector<Image>& images,
                                          const WriteEvents& events, const std::stop_token& stop);

// Leaves the download mode so the board runs its firmware: FLASH_DEFL_END
// asks the ROM to run the app, then EN is pulsed through RTS where the line
// has modem lines. Failures are no matter: this is the last word to the board.
void leave_download_mode(Loader& loader, const Sleep& sleep);

}  // namespace oriel::device
