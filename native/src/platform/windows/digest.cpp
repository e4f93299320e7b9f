/*
 * Computes a SHA-256 digest through Windows CNG and returns it as hex text. The provider handle is
 * opened first, the hash is created from it, and the input is fed in one call before the digest is
 * finished. If any of these calls fails, the result is an empty string.
 */
#include "platform/digest.hpp"

#include "platform/owned.hpp"
#include "text/hex.hpp"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <bcrypt.h>

#include <array>

namespace oriel::platform {

namespace {

struct Algorithm {
    using Value = BCRYPT_ALG_HANDLE;
    static constexpr Value empty = nullptr;
    static bool is_open(Value algorithm) { return algorithm != nullptr; }
    static void close(Value algorithm) { ::BCryptCloseAlgorithmProvider(algorithm, 0); }
};

struct Hash {
    using Value = BCRYPT_HASH_HANDLE;
    static constexpr Value empty = nullptr;
    static bool is_open(Value hash) { return hash != nullptr; }
    static void close(Value hash) { ::BCryptDestroyHash(hash); }
};

}  // namespace

std::string sha256_hex(std::string_view bytes) {
    std::array<unsigned char, 32> digest{};
    BCRYPT_ALG_HANDLE opened = nullptr;
    // BCrypt returns an NTSTATUS, where negative values are failures.
    if (::BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) return {};
    const Owned<Algorithm> algorithm(opened);
    BCRYPT_HASH_HANDLE created = nullptr;
    // With no object buffer given, BCrypt allocates the hash's memory itself and frees it on
    // destruction.
    if (::BCryptCreateHash(algorithm.get(), &created, nullptr, 0, nullptr, 0, 0) < 0) return {};
    // Declared after the provider's owner, so it is destroyed before the provider closes.
    const Owned<Hash> hash(created);
    // BCrypt takes non-const input though it only reads it.
    auto* input = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
    if (::BCryptHashData(hash.get(), input, static_cast<ULONG>(bytes.size()), 0) < 0 ||
        ::BCryptFinishHash(hash.get(), digest.data(), static_cast<ULONG>(digest.size()), 0) < 0) {
        return {};
    }
    return text::hex_bytes(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

}  // namespace oriel::platform
