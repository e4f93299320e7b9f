#pragma once

#include "error/error.hpp"
#include "nvs/item.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oriel::nvs {

// One line's fields: separated by commas, a field in double quotes may hold
// commas, and a doubled quote inside is one quote. Nothing when a quote is
// left open.
std::optional<std::vector<std::string>> split_csv_fields(std::string_view line);

// The namespaces and items of a CSV in the manufacturing utility's format:
// `key,type,encoding,value` rows (the header row of those names first or
// not at all); a `namespace` row opens a namespace, a `data` row carries its
// value, a `file` row names a file, relative to `folder`, whose bytes
// (`binary`), text (`string`) or hex or base64 text are the value. Empty
// lines and lines starting with `#` are passed over. Faults are refused
// input and name their line.
Result<std::vector<Namespace>> parse_csv(std::string_view text, const std::filesystem::path& folder);

// The same, of a CSV file; its files are looked for beside it.
Result<std::vector<Namespace>> read_csv(const std::filesystem::path& csv);

}  // namespace oriel::nvs
