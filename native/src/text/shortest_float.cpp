#include "text/shortest_float.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>

// Digits from the C library's printf and read back with std::from_chars
// rather than written with std::to_chars: libstdc++'s floating-point to_chars
// brings 170 KB of tables into the statically linked Windows program, and
// not every C library's strtod rounds correctly (wine's does not). The text is the one
// to_chars gives without a format: the fewest significant digits that read
// back as the same number (the nearest of them when several do), in fixed
// notation unless scientific is shorter, a whole number in fixed notation
// with all its digits.

namespace oriel::text {

namespace {

// A decimal number as its significant digits and the power of ten of the first.
struct Decimal {
    std::string digits;
    int exponent = 0;
};

// The nearest decimal of `count` significant digits to `value` (finite, above zero).
Decimal nearest(double value, int count) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*e", count - 1, value);
    const std::string_view written(text);
    const auto e = written.find('e');
    Decimal decimal;
    for (const char c : written.substr(0, e)) {
        if (c != '.') decimal.digits += c;
    }
    decimal.exponent = std::atoi(text + e + 1);
    return decimal;
}

// The decimal `step` (+1 or -1) units of its last digit away, same digit count
// where it can: "999"+1 becomes "100" one power higher.
Decimal neighbour(Decimal decimal, int step) {
    auto& d = decimal.digits;
    int i = static_cast<int>(d.size()) - 1;
    if (step > 0) {
        while (i >= 0 && d[i] == '9') d[i--] = '0';
        if (i < 0) {
            d.insert(d.begin(), '1');
            d.pop_back();
            ++decimal.exponent;
        } else {
            ++d[i];
        }
    } else {
        while (i >= 0 && d[i] == '0') d[i--] = '9';
        --d[i];  // the first digit is never 0
        if (d.front() == '0') {
            d.erase(d.begin());
            d.push_back('9');
            --decimal.exponent;
        }
    }
    return decimal;
}

std::string scientific(const Decimal& decimal) {
    std::string text(1, decimal.digits.front());
    if (decimal.digits.size() > 1) text += '.' + decimal.digits.substr(1);
    char exponent[16];
    std::snprintf(exponent, sizeof exponent, "e%c%02d", decimal.exponent < 0 ? '-' : '+', std::abs(decimal.exponent));
    return text + exponent;
}

std::string fixed(const Decimal& decimal) {
    const auto& digits = decimal.digits;
    const int count = static_cast<int>(digits.size());
    const int whole = decimal.exponent + 1;  // digits before the point
    if (whole <= 0) return "0." + std::string(static_cast<std::size_t>(-whole), '0') + digits;
    if (whole >= count) return digits + std::string(static_cast<std::size_t>(whole - count), '0');
    return digits.substr(0, static_cast<std::size_t>(whole)) + '.' + digits.substr(static_cast<std::size_t>(whole));
}

template <class Number>
Number read_back(const Decimal& decimal) {
    const auto text = scientific(decimal);
    Number number{};
    std::from_chars(text.data(), text.data() + text.size(), number);
    return number;
}

template <class Number>
Decimal shortest_digits(Number value) {
    for (int count = 1;; ++count) {
        Decimal candidate = nearest(static_cast<double>(value), count);
        if (read_back<Number>(candidate) == value) return candidate;
        // Next to a power of two the numbers that read back lie further on
        // one side than the other, so the nearest may miss where its
        // neighbour on the far side hits.
        if (count == std::numeric_limits<Number>::max_digits10) return candidate;
        for (const int step : {1, -1}) {
            const Decimal other = neighbour(candidate, step);
            if (read_back<Number>(other) == value) return other;
        }
    }
}

template <class Number>
std::string write_shortest(Number value) {
    std::string text = std::signbit(value) ? "-" : "";
    const Number magnitude = std::fabs(value);
    if (magnitude == 0) return text + "0.0";
    const Decimal decimal = shortest_digits(magnitude);
    const auto in_fixed = fixed(decimal);
    const auto in_scientific = scientific(decimal);
    if (in_scientific.size() < in_fixed.size()) return text + in_scientific;
    if (decimal.exponent + 1 > static_cast<int>(decimal.digits.size())) {
        // A whole number past its shortest digits: to_chars writes its exact
        // digits there, not zeros (the same length).
        char exact[64];
        std::snprintf(exact, sizeof exact, "%.0f", static_cast<double>(magnitude));
        return text + exact + ".0";
    }
    text += in_fixed;
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

}  // namespace

std::string shortest_float(float value) { return write_shortest(value); }
std::string shortest_float(double value) { return write_shortest(value); }

}  // namespace oriel::text
