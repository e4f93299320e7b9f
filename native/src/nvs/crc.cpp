/*
 * Computes the checksum in one zlib call, with the length narrowed to zlib's uInt.
 */
#include "nvs/crc.hpp"

#include <zlib.h>

namespace oriel::nvs {

std::uint32_t crc(std::string_view bytes) {
    return static_cast<std::uint32_t>(
        crc32(0xFFFFFFFFUL, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

}  // namespace oriel::nvs
