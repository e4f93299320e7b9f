#include "shell/brotli_decode.hpp"

namespace oriel::shell {

// The Windows table stores the pages as they are (windows/embed_pages.cmake):
// Debian has no Brotli decoder built for MinGW. Serving stays from memory;
// only the compression is left out.
std::optional<std::string> brotli_decode(std::span<const unsigned char> data) {
    return std::string(reinterpret_cast<const char*>(data.data()), data.size());
}

}  // namespace oriel::shell
