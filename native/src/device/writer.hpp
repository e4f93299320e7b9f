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
#include <string>
#include <vector>

namespace oriel::device {

// What the writer tells its caller while it works. A failed image_started,
// erasing or verifying ends the write with event_failed; progress cannot fail.
struct WriteEvents {
    std::function<Result<void>(std::size_t image)> image_started;
    // Before an image's erase, with a loader that erases it all before its first block.
    std::function<Result<void>(std::size_t image)> erasing;
    // Of image `image`, `done` of `total` compressed bytes are acknowledged by the board.
    std::function<void(std::size_t image, std::size_t done, std::size_t total)> progress;
    std::function<Result<void>(std::size_t image)> verifying;
};

struct WriteSettings {
    std::uint32_t flash_size = 4 * 1024 * 1024;
    std::uint32_t baud = 115200;  // 0 or the ROM's own 115200 leaves the rate alone
};

// After identify: SPI_ATTACH, which the flash's id and every flash command need.
std::expected<void, Failure> attach_flash(Loader& loader);

// Before the first write: SPI_SET_PARAMS with the flash size, then the baud
// rate change, each worded for the loader that answers. Touches no flash.
std::expected<void, Failure> prepare_flash(Loader& loader, const WriteSettings& settings, const Sleep& sleep);

// Every image's compressed stream through FLASH_DEFL_BEGIN/DATA over the one
// connection, in the loader's block size, each erasing exactly the 4 KiB
// sectors it covers; then every image's MD5 read back from flash and compared
// with the MD5 of its bytes, so an erase that reached an earlier image is
// caught. A stop requested on the loader ends it, wherever it waits.
std::expected<void, Failure> write_images(Loader& loader, const Chip& chip, const std::vector<Image>& images,
                                          const WriteEvents& events);

// Leaves the download mode so the board runs its firmware, the way that
// works on its port: on the chip's own USB-Serial/JTAG port a reset through
// the RTC watchdog where the chip allows one; else FLASH_DEFL_END asks the
// ROM to run the app, then EN is pulsed through RTS where the line has
// modem lines. `chip` is nullptr while the board is not yet identified.
// False when the board may still wait in download mode for a reset by hand:
// no reset reached it, or only a core reset on USB-Serial/JTAG. Failures are
// no matter otherwise: this is the last word to the board, said after a stop
// too.
bool leave_download_mode(Loader& loader, ResetKind port, const Chip* chip, const Sleep& sleep);

}  // namespace oriel::device
