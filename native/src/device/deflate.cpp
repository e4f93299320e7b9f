/*
 * Inflates the leading part of a zlib stream into a reused buffer purely to count the bytes
 * produced, giving 0 when zlib cannot start.
 */
#include "device/deflate.hpp"

#include <zlib.h>

#include <array>

namespace oriel::device {

std::size_t inflated_size(std::span<const std::uint8_t> stream_start) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return 0;
    std::array<std::uint8_t, 16384> sink{};
    stream.next_in = const_cast<Bytef*>(stream_start.data());
    stream.avail_in = static_cast<uInt>(stream_start.size());
    std::size_t total = 0;
    for (;;) {
        stream.next_out = sink.data();
        stream.avail_out = static_cast<uInt>(sink.size());
        const int result = inflate(&stream, Z_SYNC_FLUSH);
        total += sink.size() - stream.avail_out;
        // A full sink may leave output pending inside zlib even with no input left, so only spare
        // room ends the loop.
        if (result != Z_OK || (stream.avail_in == 0 && stream.avail_out != 0)) break;
    }
    inflateEnd(&stream);
    return total;
}

}  // namespace oriel::device
