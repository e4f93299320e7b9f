#include "device/erase.hpp"

namespace oriel::device {

std::expected<void, Failure> erase_whole_flash(Loader& loader, const Chip& chip, std::uint32_t flash_size) {
    if (loader.kind().has(Command::erase_flash)) {
        if (auto erased = loader.command(request::erase_flash()); !erased) return std::unexpected(erased.error());
        return {};
    }
    const std::uint32_t block_size = loader.kind().block_size;
    if (auto begun = loader.command(request::flash_begin(chip, loader.kind(), flash_size, 0, block_size, 0)); !begun) {
        return std::unexpected(begun.error());
    }
    return {};
}

}  // namespace oriel::device
