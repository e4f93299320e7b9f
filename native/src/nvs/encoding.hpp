#pragma once

#include "error/error.hpp"
#include "nvs/item.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace oriel::nvs {

// How a value's text becomes an item, named as in the manufacturing
// utility's CSV: an integer type, a NUL-terminated string, or blob bytes
// from hexadecimal or base64 text, or taken as they are (`binary`).
enum class Encoding { u8, i8, u16, i16, u32, i32, u64, i64, string, hex2bin, base64, binary };

std::optional<Encoding> encoding_named(std::string_view name);

bool is_integer(Encoding encoding);

// The item `text` makes under `key`: an integer in its type's range
// (decimal, or hexadecimal after "0x"), a string as it is, bytes decoded.
// A value that does not fit or does not decode is refused input.
Result<Item> encode_item(std::string key, Encoding encoding, std::string_view text);

}  // namespace oriel::nvs
