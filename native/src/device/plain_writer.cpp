#include "device/plain_writer.hpp"

#include <zlib.h>

#include <algorithm>
#include <tuple>

namespace oriel::device {

namespace {

// Blank flash reads 0xFF: the last block is filled up with it.
constexpr std::uint8_t erased = 0xFF;
constexpr milliseconds end_answer_wait{500};

// A board that stops answering while it writes has gone as surely as an unplugged one.
Failure while_writing(Failure failure, std::size_t image, std::uint32_t offset) {
    if (failure.kind == Failure::Kind::no_answer) failure.kind = Failure::Kind::connection_lost;
    failure.image = image;
    failure.offset = offset;
    return failure;
}

// The image's bytes again, one block at a time, from its zlib stream.
class BlockInflater {
public:
    explicit BlockInflater(const Bytes& compressed) {
        inflateInit(&stream_);
        stream_.next_in = const_cast<Bytef*>(compressed.data());
        stream_.avail_in = static_cast<uInt>(compressed.size());
    }
    BlockInflater(const BlockInflater&) = delete;
    BlockInflater& operator=(const BlockInflater&) = delete;
    ~BlockInflater() { inflateEnd(&stream_); }

    // Fills `block` as far as the stream goes; the bytes it filled.
    std::size_t next(std::span<std::uint8_t> block) {
        stream_.next_out = block.data();
        stream_.avail_out = static_cast<uInt>(block.size());
        while (stream_.avail_out != 0) {
            const int result = inflate(&stream_, Z_NO_FLUSH);
            if (result != Z_OK) break;
        }
        return block.size() - stream_.avail_out;
    }

private:
    z_stream stream_{};
};

std::expected<void, Failure> write_one(Loader& loader, const Chip& chip, const Image& image, std::size_t index,
                                       const WriteEvents& events) {
    const std::uint32_t block_size = loader.kind().block_size;
    const std::uint32_t blocks = (image.size + block_size - 1) / block_size;
    if (auto begun =
            loader.command(request::flash_begin(chip, loader.kind(), image.size, blocks, block_size, image.offset));
        !begun) {
        return std::unexpected(while_writing(std::move(begun.error()), index, image.offset));
    }
    BlockInflater inflater(image.compressed);
    Bytes block(block_size);
    std::uint32_t done = 0;
    events.progress(index, done, image.size);
    for (std::uint32_t sequence = 0; sequence < blocks; ++sequence) {
        const std::size_t filled = inflater.next(block);
        std::fill(block.begin() + static_cast<std::ptrdiff_t>(filled), block.end(), erased);
        if (auto sent = loader.command(request::flash_data(block, sequence)); !sent) {
            return std::unexpected(while_writing(std::move(sent.error()), index, image.offset + done));
        }
        done = std::min(image.size, done + block_size);
        events.progress(index, done, image.size);
    }
    return {};
}

}  // namespace

std::expected<void, Failure> write_images_unverified(Loader& loader, const Chip& chip, const std::vector<Image>& images,
                                                     const WriteEvents& events) {
    for (std::size_t index = 0; index < images.size(); ++index) {
        if (loader.stopped()) return std::unexpected(Failure{.kind = Failure::Kind::cancelled});
        if (auto started = events.image_started(index); !started) {
            Failure failure{.kind = Failure::Kind::event_failed};
            failure.detail = std::move(started.error().text);
            return std::unexpected(std::move(failure));
        }
        if (auto written = write_one(loader, chip, images[index], index, events); !written) return written;
    }
    // The ROM's way out of its loader, the only one such a ROM has besides a
    // reset: FLASH_DEFL_END is refused in this mode. It may leave before it answers.
    if (loader.send(request::flash_end(true))) std::ignore = loader.await(Command::flash_end, end_answer_wait);
    return {};
}

}  // namespace oriel::device
