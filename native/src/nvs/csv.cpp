/*
 * Splits a CSV line in one pass, a single flag telling whether the current byte lies inside
 * quotes.
 */
#include "nvs/csv.hpp"

#include <string>
#include <utility>

namespace oriel::nvs {

std::optional<std::vector<std::string>> split_csv_fields(std::string_view line) {
    // Starting with one field makes an empty line one empty field, and `a,` two fields.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c != '"') {
                fields.back() += c;
            } else if (i + 1 < line.size() && line[i + 1] == '"') {
                // `"a""b",c` gives `a"b` and `c`: the second quote of the pair is skipped.
                fields.back() += '"';
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    if (quoted) return std::nullopt;
    return fields;
}

}  // namespace oriel::nvs
