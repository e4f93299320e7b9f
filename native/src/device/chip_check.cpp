/*
 * Tests a board against the manifest's chip name first and the images second, answering with the
 * first mismatch.
 */
#include "device/chip_check.hpp"

namespace oriel::device {

std::optional<std::string> chip_the_package_wants(const Chip& board, std::string_view manifest_chip,
                                                  std::span<const Image> images) {
    const Chip* named = chip_by_name(manifest_chip);
    if (named != nullptr && named->image_chip_id != board.image_chip_id) return std::string(manifest_chip);
    for (const Image& image : images) {
        // An image without a chip id is skipped. On an ESP32-S3 (id 9), an image with id 5 answers
        // "ESP32-C3".
        if (!image.header_chip_id || *image.header_chip_id == board.image_chip_id) continue;
        if (const Chip* built_for = chip_by_image_id(*image.header_chip_id)) return std::string(built_for->name);
        return "chip id " + std::to_string(*image.header_chip_id);
    }
    return std::nullopt;
}

}  // namespace oriel::device
