#include "device/stub_choice.hpp"

#include <string>

namespace oriel::device {

namespace {

// eFuse words that hold the chip's revision: minor, then major, in bits of their own.
constexpr std::uint32_t c2_revision_word = 0x60008844;  // minor bits 16-19, major 20-21
constexpr std::uint32_t p4_revision_word = 0x5012D04C;  // minor bits 0-3, major 4-5 and 23

StubChoice rom(RomReason reason) { return {.stub = std::nullopt, .reason = reason}; }

}  // namespace

std::expected<StubChoice, Failure> choose_stub(Loader& loader, const Chip& chip,
                                               const std::optional<SecurityInfo>& security) {
    if (security && security->secure_download_mode()) return rom(RomReason::secure_download_mode);
    std::string name(chip.short_name);
    if (security && security->secure_boot() && (name == "esp32s3" || name == "esp32c3")) {
        return rom(RomReason::secure_boot);
    }
    if (name == "esp32c2") {
        auto word = loader.read_reg(c2_revision_word);
        if (!word) return std::unexpected(std::move(word.error()));
        if ((*word >> 16 & 0x3F) == 0) return rom(RomReason::chip_revision);
    } else if (name == "esp32p4") {
        auto word = loader.read_reg(p4_revision_word);
        if (!word) return std::unexpected(std::move(word.error()));
        const std::uint32_t major = (*word >> 23 & 1) << 2 | (*word >> 4 & 3);
        const std::uint32_t minor = *word & 0xF;
        // Revisions before v3.00 run the stub built for them.
        if (major * 100 + minor < 300) name = "esp32p4-rev1";
    }
    auto stub = stub_image(name);
    if (!stub) return rom(RomReason::no_stub);
    return StubChoice{.stub = std::move(stub), .reason = RomReason::asked};
}

}  // namespace oriel::device
