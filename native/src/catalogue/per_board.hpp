#pragma once

#include "error/error.hpp"
#include "nvs/encoding.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oriel::catalogue {

// One value each board gets of its own: its NVS key and type, where it comes
// from (`counter`, `mac`, `csv`, `fixed`) and what that source needs. Types,
// sources and their fit are the package check's to judge; the reader only
// takes what is written.
struct PerBoardValue {
    std::string key;
    std::string type;                     // u8 … i64, string, blob
    std::string from;                     // counter, mac, csv, fixed
    std::optional<std::string> format;    // counter: "OF-{yyyy}{mm}-{n:06}"; "{n}" when left out
    std::optional<std::string> column;    // csv: the column of the operator's CSV
    std::optional<std::string> value;     // fixed: the value's text (a JSON integer as its decimal text)
    std::optional<std::string> encoding;  // blob: hex2bin or base64; the text's bytes as they are when left out

    bool operator==(const PerBoardValue&) const = default;
};

// The optional `per_board` object of manifest.json: the NVS partition of the
// package's partition table that receives each board's values, and their
// namespace.
struct PerBoard {
    std::string partition;
    std::string namespace_name;
    std::vector<PerBoardValue> values;

    bool operator==(const PerBoard&) const = default;
};

// How the value's text becomes its NVS item: its integer type, a string, or
// for a blob its `encoding` (its text's bytes as they are when none is
// given). Nothing for an unknown type or a blob's unknown encoding.
std::optional<nvs::Encoding> item_encoding(const PerBoardValue& value);

// Reads the `per_board` object's JSON text strictly: its fields and each
// value's required fields present, strings where strings go (a fixed value
// may be an integer), no key twice. Keys it does not know are passed over,
// as the manifest's own are. Faults are refused input and say where.
Result<PerBoard> parse_per_board(std::string_view text);

}  // namespace oriel::catalogue
