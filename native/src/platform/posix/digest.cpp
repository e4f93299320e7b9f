#include "platform/digest.hpp"

#include "text/hex.hpp"

#include <openssl/evp.h>

#include <array>

namespace oriel::platform {

std::string sha256_hex(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    // Fails only when the library cannot allocate: an empty digest then.
    if (::EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, ::EVP_sha256(), nullptr) != 1) return {};
    return text::hex_bytes(std::string_view(reinterpret_cast<const char*>(digest.data()), size));
}

}  // namespace oriel::platform
