/*
 * Turns a value's text into an NVS item. One table ties each encoding's name to its enumerator and
 * to the item type it makes, and both the name lookup and the encoding read it. Integers are
 * parsed and range-checked into the item's number, hexadecimal and base64 text is decoded into its
 * bytes, and string or binary text is copied there unchanged. Refusals quote the key and the text.
 */
#include "nvs/encoding.hpp"

#include "text/encoded_bytes.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <utility>

namespace oriel::nvs {

namespace {

struct Named {
    std::string_view name;
    Encoding encoding;
    ItemType type;
};

constexpr std::array encodings = {
    Named{"u8", Encoding::u8, ItemType::u8},
    Named{"i8", Encoding::i8, ItemType::i8},
    Named{"u16", Encoding::u16, ItemType::u16},
    Named{"i16", Encoding::i16, ItemType::i16},
    Named{"u32", Encoding::u32, ItemType::u32},
    Named{"i32", Encoding::i32, ItemType::i32},
    Named{"u64", Encoding::u64, ItemType::u64},
    Named{"i64", Encoding::i64, ItemType::i64},
    Named{"string", Encoding::string, ItemType::string},
    Named{"hex2bin", Encoding::hex2bin, ItemType::blob},
    Named{"base64", Encoding::base64, ItemType::blob},
    Named{"binary", Encoding::binary, ItemType::blob},
};

// An enumerator without a row in the table would reach std::unreachable, which is undefined
// behaviour, so a new encoding needs its row.
const Named& entry_of(Encoding encoding) {
    for (const auto& named : encodings) {
        if (named.encoding == encoding) return named;
    }
    std::unreachable();
}

// Text as an integer of the type: decimal, or hexadecimal after "0x", a
// minus sign before either. Its two's complement bits on success.
std::optional<std::uint64_t> integer_bits(ItemType type, std::string_view text) {
    // The sign is taken off by hand because from_chars accepts none for an unsigned type; a second
    // minus sign therefore fails below.
    const bool negative = text.starts_with('-');
    if (negative) text.remove_prefix(1);
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
        base = 16;
    }
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    // A bare "0x" leaves empty text, and "12a" stops before the end; both are refused, as is a
    // magnitude beyond 64 bits.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;

    // The type's low four bits are its width in bytes and bit 0x10 marks it signed: a width of 2
    // gives 16 bits.
    const unsigned bits = (static_cast<unsigned>(type) & 0x0F) * 8;
    const bool is_signed = (static_cast<unsigned>(type) & 0x10) != 0;
    // Shifting a 64-bit value by 64 is undefined, so the widest type gets its mask separately.
    const std::uint64_t top = bits == 64 ? std::numeric_limits<std::uint64_t>::max() : (std::uint64_t{1} << bits) - 1;
    if (!is_signed) {
        // "-0" passes for an unsigned type, as zero.
        if (negative && magnitude != 0) return std::nullopt;
        return magnitude <= top ? std::optional(magnitude) : std::nullopt;
    }
    const std::uint64_t limit = std::uint64_t{1} << (bits - 1);  // |minimum|; the maximum is one less
    if (negative) {
        if (magnitude > limit) return std::nullopt;
        // For i8, "-1" becomes 0xFF and "-128" becomes 0x80; the mask drops the bits above the
        // type's width.
        return (0 - magnitude) & top;
    }
    return magnitude < limit ? std::optional(magnitude) : std::nullopt;
}

// Empty for an encoding that is not an integer, which is_integer relies on: a new integer encoding
// needs its range here too.
std::string range_text(Encoding encoding) {
    switch (encoding) {
        case Encoding::u8: return "0 到 255";
        case Encoding::i8: return "-128 到 127";
        case Encoding::u16: return "0 到 65535";
        case Encoding::i16: return "-32768 到 32767";
        case Encoding::u32: return "0 到 4294967295";
        case Encoding::i32: return "-2147483648 到 2147483647";
        case Encoding::u64: return "0 到 18446744073709551615";
        case Encoding::i64: return "-9223372036854775808 到 9223372036854775807";
        default: return {};
    }
}

}  // namespace

std::optional<Encoding> encoding_named(std::string_view name) {
    for (const auto& named : encodings) {
        if (named.name == name) return named.encoding;
    }
    return std::nullopt;
}

bool is_integer(Encoding encoding) { return !range_text(encoding).empty(); }

Result<Item> encode_item(std::string key, Encoding encoding, std::string_view text) {
    const Named& named = entry_of(encoding);
    Item item{std::move(key), named.type, 0, {}};
    // Reads the key from the item, since `key` has already been moved from.
    const auto refused = [&](const std::string& why) {
        return fail(ErrorKind::refused_input, "\"" + item.key + "\" 的值 \"" + std::string(text) + "\" " + why);
    };
    if (is_integer(encoding)) {
        const auto bits = integer_bits(named.type, text);
        if (!bits) return refused("不是 " + std::string(named.name) + " 整数 (" + range_text(encoding) + ")");
        item.number = *bits;
        return item;
    }
    if (encoding == Encoding::hex2bin || encoding == Encoding::base64) {
        auto bytes = encoding == Encoding::hex2bin ? text::hex_decode(text) : text::base64_decode(text);
        if (!bytes) return refused(encoding == Encoding::hex2bin ? "不是十六进制文本" : "不是 base64 文本");
        item.bytes = std::move(*bytes);
        return item;
    }
    // Strings are stored with a closing NUL, which the image writer adds, so one inside would end
    // the string early for a reader. `binary` may hold any byte.
    if (encoding == Encoding::string && text.find('\0') != std::string_view::npos) {
        return refused("含有 NUL 字符");
    }
    item.bytes = std::string(text);
    return item;
}

}  // namespace oriel::nvs
