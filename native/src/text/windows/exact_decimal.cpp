#include "text/exact_decimal.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

// libstdc++'s floating-point from_chars reads through sscanf and brings 30 KB
// into each statically linked program; the C runtime's strtod is not correctly
// rounded (wine's is not), and MinGW's own __mingw_strtod rounds twice, through
// long double. MinGW's __mingw_strtold (David Gay's, which the JSON reader
// links already) is correctly rounded to long double's 64 bits, and rounding
// that again gives the nearest float or double unless it lies exactly halfway
// between two of them: there the decimal itself is compared with that
// halfway point, which printf writes out exactly. Nothing here sets a C
// locale, so the decimal point is '.'.

namespace oriel::text {

namespace {

// A positive decimal in scientific notation as its significant digits (no
// leading or trailing zeros) and the power of ten of the first.
struct Digits {
    std::string digits;
    long exponent = 0;
};

Digits digits_of(std::string_view text) {
    Digits number;
    bool seen_point = false;
    long point = 0;  // digits before the decimal point, less leading zeros
    std::size_t at = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '.') {
            seen_point = true;
        } else if (c >= '0' && c <= '9') {
            if (!seen_point) ++point;
            if (c == '0' && number.digits.empty()) {
                --point;  // a leading zero shifts the first digit's place
            } else {
                number.digits += c;
            }
        } else if (c != '+') {
            break;
        }
    }
    long exponent = 0;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E'))
        exponent = std::strtol(std::string(text.substr(at + 1)).c_str(), nullptr, 10);
    while (!number.digits.empty() && number.digits.back() == '0') number.digits.pop_back();
    number.exponent = point - 1 + exponent;
    return number;
}

// -1, 0 or 1 as a is below, equal to or above b (both above zero).
int compare(const Digits& a, const Digits& b) {
    if (a.exponent != b.exponent) return a.exponent < b.exponent ? -1 : 1;
    const int order = a.digits.compare(b.digits);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

template <class Number>
Number nearest(std::string_view text) {
    if (text.starts_with('-')) return -nearest<Number>(text.substr(1));
    const std::string terminated(text);
    const long double wide = __mingw_strtold(terminated.c_str(), nullptr);
    const auto rounded = static_cast<Number>(wide);
    if (!std::isfinite(wide) || wide <= 0 || static_cast<long double>(rounded) == wide) return rounded;
    const Number other = std::nextafter(rounded, wide > rounded ? std::numeric_limits<Number>::infinity() : Number{0});
    const long double halfway = (static_cast<long double>(rounded) + static_cast<long double>(other)) / 2;
    if (halfway != wide) return rounded;
    char exact[1024];
    std::snprintf(exact, sizeof exact, "%.1000Le", wide);
    const int side = compare(digits_of(text), digits_of(exact));
    if (side == 0) return rounded;  // a true tie: rounded to the even one already
    return (side > 0) == (other > rounded) ? other : rounded;
}

}  // namespace

double exact_double(std::string_view text) { return nearest<double>(text); }
float exact_float(std::string_view text) { return nearest<float>(text); }

}  // namespace oriel::text
