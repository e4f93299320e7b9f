#include "text/exact_decimal.hpp"

#include <charconv>

namespace oriel::text {

namespace {

template <class Number>
Number read(std::string_view text) {
    Number number{};
    std::from_chars(text.data(), text.data() + text.size(), number);
    return number;
}

}  // namespace

double exact_double(std::string_view text) { return read<double>(text); }
float exact_float(std::string_view text) { return read<float>(text); }

}  // namespace oriel::text
