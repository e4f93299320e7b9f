#include "shell/unpacked_pages.hpp"

#include <stdexcept>
#include <string>

#include <zlib.h>

namespace oriel::shell {
namespace {

std::vector<unsigned char> inflate_file(const PackedFile& file) {
    // One byte beyond the stated size, so that a stream longer than stated
    // shows as such instead of being cut to fit.
    std::vector<unsigned char> bytes(file.size + 1);
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) throw std::runtime_error("zlib could not start");
    stream.next_in = const_cast<Bytef*>(file.gzip.data());
    stream.avail_in = static_cast<uInt>(file.gzip.size());
    stream.next_out = bytes.data();
    stream.avail_out = static_cast<uInt>(bytes.size());
    const int result = inflate(&stream, Z_FINISH);
    const auto inflated = stream.total_out;
    inflateEnd(&stream);
    if (result != Z_STREAM_END || inflated != file.size)
        throw std::runtime_error("the stored page " + std::string(file.path) + " does not inflate to its size");
    bytes.resize(file.size);
    return bytes;
}

}  // namespace

UnpackedPages::UnpackedPages(std::span<const PackedFile> packed) {
    bytes_.reserve(packed.size());
    files_.reserve(packed.size());
    for (const auto& file : packed) {
        bytes_.push_back(inflate_file(file));
        files_.push_back({file.path, bytes_.back()});
    }
}

}  // namespace oriel::shell
