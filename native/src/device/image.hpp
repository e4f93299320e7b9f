#pragma once

#include "device/slip.hpp"
#include "text/md5.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

struct z_stream_s;

namespace oriel::device {

// One image of a job as it goes to the board: never its bytes, only their
// compressed stream (what FLASH_DEFL_DATA carries) and what checks them.
struct Image {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;               // bytes on flash
    Bytes compressed;                     // one zlib stream at the strongest level
    std::array<unsigned char, 16> md5{};  // of the bytes, against the board's SPI_FLASH_MD5
    // The chip an ESP image was built for (bytes 12-13 of its header), for
    // bytes that start like one: 0xE9 and a whole 24-byte header.
    std::optional<std::uint16_t> header_chip_id;
};

// Builds an Image from its bytes given piece by piece (a file as it is
// read), so a job never holds a whole image besides its compressed copy.
class ImagePacker {
public:
    explicit ImagePacker(std::uint32_t offset);
    ImagePacker(const ImagePacker&) = delete;
    ImagePacker& operator=(const ImagePacker&) = delete;
    ~ImagePacker();

    void add(std::span<const std::uint8_t> piece);
    Image finish();

private:
    void deflate_input(std::span<const std::uint8_t> piece, int flush);

    std::unique_ptr<z_stream_s> stream_;
    Image image_;
    Bytes head_;
    text::Md5 md5_;
};

// An image whose bytes are all at hand.
Image pack_image(std::uint32_t offset, std::span<const std::uint8_t> bytes);

}  // namespace oriel::device
