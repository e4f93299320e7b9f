#include "device/deflate.hpp"

#include <zlib.h>

#include <array>
#include <new>

namespace oriel::device {

InflateCounter::InflateCounter() : stream_(std::make_unique<z_stream_s>()) {
    if (inflateInit(stream_.get()) != Z_OK) throw std::bad_alloc();
}

InflateCounter::~InflateCounter() { inflateEnd(stream_.get()); }

std::size_t InflateCounter::add(std::span<const std::uint8_t> block) {
    if (ended_) return 0;
    z_stream_s& stream = *stream_;
    std::array<std::uint8_t, 16384> sink{};
    stream.next_in = const_cast<Bytef*>(block.data());
    stream.avail_in = static_cast<uInt>(block.size());
    std::size_t produced = 0;
    for (;;) {
        stream.next_out = sink.data();
        stream.avail_out = static_cast<uInt>(sink.size());
        const int result = inflate(&stream, Z_SYNC_FLUSH);
        produced += sink.size() - stream.avail_out;
        // The end of the stream, a broken stream, or all input taken with room to spare: nothing more comes out.
        if (result != Z_OK) ended_ = result != Z_BUF_ERROR;
        if (result != Z_OK || (stream.avail_in == 0 && stream.avail_out != 0)) break;
    }
    total_ += produced;
    return produced;
}

}  // namespace oriel::device
