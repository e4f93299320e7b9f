#pragma once

#include "device/chips.hpp"
#include "device/failure.hpp"
#include "device/image.hpp"
#include "device/loader.hpp"
#include "device/writer.hpp"

#include <expected>
#include <vector>

namespace oriel::device {

// Writes as a ROM in secure download mode allows, which is all it allows:
// each image uncompressed through FLASH_BEGIN (the ROM erases its sectors)
// and FLASH_DATA blocks, its bytes inflated from the image's stream block by
// block as they go, then FLASH_END to run the new firmware. Nothing is read
// back: such a ROM computes no digest. Progress counts the image's bytes.
std::expected<void, Failure> write_images_unverified(Loader& loader, const Chip& chip, const std::vector<Image>& images,
                                                     const WriteEvents& events);

}  // namespace oriel::device
