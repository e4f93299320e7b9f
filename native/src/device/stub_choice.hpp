#pragma once

#include "device/chips.hpp"
#include "device/failure.hpp"
#include "device/loader.hpp"
#include "device/security_info.hpp"
#include "device/stub_image.hpp"

#include <expected>
#include <optional>

namespace oriel::device {

// Why a job talks to the chip's ROM instead of the flasher stub.
enum class RomReason {
    asked,                 // the job was told to
    secure_download_mode,  // the ROM refuses to load code into RAM
    secure_boot,           // the S3's and C3's ROMs cannot start the stub then
    chip_revision,         // a revision Espressif's stub does not run on (ESP32-C2 v0.0)
    no_greeting,           // the stub was loaded and never greeted
    no_stub,               // the program carries no stub for the chip
    refused,               // the ROM refused to load it into RAM
};

// The stub a board runs, or why it stays with its ROM.
struct StubChoice {
    std::optional<StubImage> stub;
    RomReason reason = RomReason::asked;  // when there is no stub
};

// Which built-in stub `chip` runs, as Espressif's own clients choose it: the
// P4's depends on its revision, which is read from eFuse, as is the C2's.
// `security` is GET_SECURITY_INFO's answer where the ROM gave one.
std::expected<StubChoice, Failure> choose_stub(Loader& loader, const Chip& chip,
                                               const std::optional<SecurityInfo>& security);

}  // namespace oriel::device
