#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

// What the strict JSON readers share: the fields of a record, and the texts
// and positions of their faults.
namespace oriel::json {

struct Field {
    std::string_view name;
    bool required = true;
};

// Which fields of one record an object has given so far.
template <std::size_t N>
class SeenFields {
public:
    // A table of Field, or of entries that each hold one as `field`.
    template <class Entry>
    explicit constexpr SeenFields(const std::array<Entry, N>& table) {
        for (std::size_t i = 0; i < N; ++i) {
            if constexpr (std::is_same_v<Entry, Field>) {
                fields_[i] = table[i];
            } else {
                fields_[i] = table[i].field;
            }
        }
    }

    // The field's index, or nothing for a key the record does not have.
    std::optional<std::size_t> find(std::string_view key) const {
        for (std::size_t i = 0; i < N; ++i) {
            if (fields_[i].name == key) return i;
        }
        return std::nullopt;
    }

    // Marks the field given; false when it already was.
    bool mark(std::size_t index) { return !std::exchange(seen_[index], true); }

    // The first required field not given, in declaration order.
    std::optional<std::string_view> first_missing() const {
        for (std::size_t i = 0; i < N; ++i) {
            if (fields_[i].required && !seen_[i]) return fields_[i].name;
        }
        return std::nullopt;
    }

private:
    std::array<Field, N> fields_{};
    std::array<bool, N> seen_{};
};

std::string duplicate_field(std::string_view key);
std::string missing_field(std::string_view key);
// `unexpected` names what was found ("integer `3`"), `expected` what fits ("a string").
std::string invalid_type(std::string_view unexpected, std::string_view expected);
std::string invalid_value(std::string_view unexpected, std::string_view expected);

// " at line L column C" for the last byte of text[0, end): columns count
// bytes from 1, and a fault right after a line feed sits at column 0.
std::string position_suffix(std::string_view text, std::size_t end);

}  // namespace oriel::json
