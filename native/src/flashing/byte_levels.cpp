#include "flashing/byte_levels.hpp"

#include <algorithm>

namespace oriel::flashing {

ByteLevels::ByteLevels(std::vector<std::size_t> sizes) : sizes_(std::move(sizes)) {
    for (const auto size : sizes_) {
        before_.push_back(total_);
        total_ += size;
    }
}

float ByteLevels::level(std::size_t image, std::size_t done) const {
    // No bytes at all: the band is passed as a whole.
    if (total_ == 0) return 90.0f;
    const auto through = static_cast<double>(before_.at(image) + std::min(done, sizes_.at(image)));
    return static_cast<float>(10.0 + 80.0 * through / static_cast<double>(total_));
}

}  // namespace oriel::flashing
