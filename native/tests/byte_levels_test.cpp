/*
 * Checks how progress over several images maps to a level between 10 and 90. Each image gets a
 * part of that band in proportion to its bytes, and the level is the band's start plus the parts
 * already passed.
 */
#include "flashing/byte_levels.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace oriel::flashing {
namespace {

TEST(ByteLevels, ImagesShareTheBandByTheirBytes) {
    struct Case {
        const char* what;
        std::vector<std::size_t> sizes;
        std::size_t image;
        std::size_t done;
        float level;
    };
    // A 26 KiB bootloader, a 3 KiB table and a 1 MiB app, as they go compressed.
    const std::vector<std::size_t> bench = {16 * 1024, 1024, 623 * 1024};
    const Case cases[] = {
        {"the first image's start", bench, 0, 0, 10.0f},
        {"the bootloader written", bench, 0, 16 * 1024, 12.0f},
        {"the table's start is where the bootloader ends", bench, 1, 0, 12.0f},
        {"the app's start", bench, 2, 0, 12.125f},
        {"half of the app", bench, 2, 623 * 512, 51.0625f},
        {"the app written", bench, 2, 623 * 1024, 90.0f},
        {"bytes past an image's size count as its size", bench, 1, 5000, 12.125f},
        {"equal images, equal shares", {100, 100, 100, 100}, 2, 50, 60.0f},
        {"one image", {4096}, 0, 1024, 30.0f},
        {"an empty image in the middle takes no share", {300, 0, 100}, 2, 0, 70.0f},
        {"no bytes at all: the band is passed", {0}, 0, 0, 90.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(ByteLevels(c.sizes).level(c.image, c.done), c.level) << c.what;
    }
}

}  // namespace
}  // namespace oriel::flashing
