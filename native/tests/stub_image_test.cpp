/*
 * Compares the stub that stub_image returns for a chip with the JSON file of that name in
 * STUB_FOLDER. The files hold segment bytes as base64, so the test encodes the image's bytes and
 * compares texts. Names without a stub must give an empty result.
 */
#include "device/stub_image.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>

namespace oriel::device {
namespace {

std::string base64(const Bytes& bytes) {
    constexpr std::string_view symbols = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t left = bytes.size() - at;
        // Bytes past the end count as zero and are never read.
        const std::uint32_t group = std::uint32_t{bytes[at]} << 16 |
                                    (left > 1 ? std::uint32_t{bytes[at + 1]} << 8 : 0) |
                                    (left > 2 ? std::uint32_t{bytes[at + 2]} : 0);
        for (std::size_t digit = 0; digit < 4; ++digit) {
            // With left bytes remaining, left + 1 digits carry data and the rest are padding: a
            // lone 0x4D gives 19, then 16, so "TQ==".
            text += digit <= left ? symbols[(group >> (18 - 6 * digit)) & 0x3F] : '=';
        }
    }
    return text;
}

nlohmann::json stub_file(const std::string& chip) {
    // A file that cannot be opened makes parse throw, which fails the test.
    std::ifstream file(std::string(STUB_FOLDER) + "/" + chip + ".json");
    return nlohmann::json::parse(file);
}

// The program's copy against the package's own files: the same entry, and each
// segment at its load address with its bytes unchanged.
TEST(StubImage, EveryChipsStubIsThePackagesByteForByte) {
    for (const char* chip : {"esp32", "esp32s2", "esp32s3", "esp32c2", "esp32c3", "esp32c5", "esp32c6", "esp32h2",
                             "esp32p4", "esp32p4-rev1"}) {
        SCOPED_TRACE(chip);
        const auto image = stub_image(chip);
        ASSERT_TRUE(image);
        const nlohmann::json expected = stub_file(chip);
        EXPECT_EQ(image->entry, expected["entry"].get<std::uint32_t>());
        // Fatal, because the indexing below needs both segments: text first, then data.
        ASSERT_EQ(image->segments.size(), 2u);
        EXPECT_EQ(image->segments[0].address, expected["text_start"].get<std::uint32_t>());
        EXPECT_EQ(base64(image->segments[0].bytes), expected["text"].get<std::string>());
        EXPECT_EQ(image->segments[1].address, expected["data_start"].get<std::uint32_t>());
        EXPECT_EQ(base64(image->segments[1].bytes), expected["data"].get<std::string>());
    }
}

TEST(StubImage, ChipsWithoutAStubHaveNone) {
    // Near misses show that the whole name must match, including case: "esp32c61" extends a known
    // name, "esp32p4-rev" cuts one short.
    for (const char* chip : {"esp8266", "esp32c61", "ESP32", "esp32p4-rev", ""}) EXPECT_FALSE(stub_image(chip)) << chip;
}

}  // namespace
}  // namespace oriel::device
