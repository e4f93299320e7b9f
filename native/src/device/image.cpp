#include "device/image.hpp"

#include <zlib.h>

#include <algorithm>
#include <new>
#include <string_view>

namespace oriel::device {

namespace {

constexpr std::uint8_t esp_image_magic = 0xE9;
constexpr std::size_t esp_header_size = 24;
constexpr std::size_t chip_id_at = 12;

}  // namespace

ImagePacker::ImagePacker(std::uint32_t offset) : stream_(std::make_unique<z_stream_s>()) {
    image_.offset = offset;
    // Fewer bytes on the wire is the whole point: the strongest level.
    if (deflateInit(stream_.get(), Z_BEST_COMPRESSION) != Z_OK) throw std::bad_alloc();
}

ImagePacker::~ImagePacker() { deflateEnd(stream_.get()); }

void ImagePacker::add(std::span<const std::uint8_t> piece) {
    md5_.add(std::string_view(reinterpret_cast<const char*>(piece.data()), piece.size()));
    image_.size += static_cast<std::uint32_t>(piece.size());
    const std::size_t wanted = std::min(esp_header_size - head_.size(), piece.size());
    head_.insert(head_.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(wanted));
    deflate_input(piece, Z_NO_FLUSH);
}

Image ImagePacker::finish() {
    deflate_input({}, Z_FINISH);
    image_.md5 = md5_.finish();
    if (head_.size() == esp_header_size && head_[0] == esp_image_magic) {
        image_.header_chip_id = static_cast<std::uint16_t>(head_[chip_id_at] | head_[chip_id_at + 1] << 8);
    }
    image_.compressed.shrink_to_fit();
    return std::move(image_);
}

void ImagePacker::deflate_input(std::span<const std::uint8_t> piece, int flush) {
    z_stream_s& stream = *stream_;
    stream.next_in = const_cast<Bytef*>(piece.data());
    stream.avail_in = static_cast<uInt>(piece.size());
    std::array<std::uint8_t, 16384> out;
    for (;;) {
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        const int result = deflate(&stream, flush);
        // With memory allocated and a stream well formed, nothing else can fail.
        if (result == Z_STREAM_ERROR) throw std::bad_alloc();
        // avail_out is the unused tail of the buffer: with 384 of 16384 bytes left, 16000 are
        // appended.
        image_.compressed.insert(image_.compressed.end(), out.begin(), out.end() - stream.avail_out);
        // Z_FINISH has to be repeated until zlib reports the stream's end; without it, spare room
        // shows that the whole piece was taken.
        if (flush == Z_FINISH ? result == Z_STREAM_END : stream.avail_out != 0) return;
    }
}

Image pack_image(std::uint32_t offset, std::span<const std::uint8_t> bytes) {
    ImagePacker packer(offset);
    packer.add(bytes);
    return packer.finish();
}

}  // namespace oriel::device
