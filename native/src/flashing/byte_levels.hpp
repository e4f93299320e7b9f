#pragma once

#include <cstddef>
#include <vector>

namespace oriel::flashing {

// The built-in flasher's bar: the band from 10 to 90 shared by a job's images
// in proportion to the bytes each sends over the line, so that a large app
// takes the time of the bar it takes on the line.
class ByteLevels {
public:
    explicit ByteLevels(std::vector<std::size_t> sizes);

    // The level once `done` of image `image`'s bytes (counted from 0) are
    // through; `done` past the image's size counts as its size.
    float level(std::size_t image, std::size_t done) const;

private:
    std::vector<std::size_t> sizes_;
    std::vector<std::size_t> before_;  // the bytes of the images before each
    std::size_t total_ = 0;
};

}  // namespace oriel::flashing
