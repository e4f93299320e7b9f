#pragma once

#include "device/chips.hpp"
#include "device/image.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace oriel::device {

// The chip a package asks for when `board` is not it; nothing when it fits.
// The manifest's word decides when it names a chip of the table; the images
// decide besides, each ESP image by its header's chip id, named as the table
// names that chip (or by the id, for a chip the table lacks). A package
// whose word is no chip of ours and whose images name none fits any board.
std::optional<std::string> chip_the_package_wants(const Chip& board, std::string_view manifest_chip,
                                                  std::span<const Image> images);

}  // namespace oriel::device
