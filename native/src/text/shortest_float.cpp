#include "text/shortest_float.hpp"

#include "text/exact_decimal.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>

// Digits from the C library's printf, read back correctly rounded
// (exact_decimal), rather than written with std::to_chars: libstdc++'s
// floating-point to_chars brings 170 KB of tables into the statically linked
// Windows program. The text is the one to_chars gives without a format: the
// fewest significant digits that read back as the same number (the nearest of
// them when several do), in fixed notation unless scientific is shorter, a
// whole number in fixed notation with all its digits.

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

// `decimal` in scientific notation into `out` (room for 32 characters); its end.
char* write_scientific(const Decimal& decimal, char* out) {
    const auto& d = decimal.digits;
    *out++ = d.front();
    if (d.size() > 1) {
        *out++ = '.';
        out = std::copy(d.begin() + 1, d.end(), out);
    }
    *out++ = 'e';
    *out++ = decimal.exponent < 0 ? '-' : '+';
    const int magnitude = std::abs(decimal.exponent);
    if (magnitude < 10) *out++ = '0';
    return std::to_chars(out, out + 4, magnitude).ptr;
}

std::string scientific(const Decimal& decimal) {
    char text[32];
    return {text, write_scientific(decimal, text)};
}

std::string fixed(const Decimal& decimal) {
    const auto& digits = decimal.digits;
    const int count = static_cast<int>(digits.size());
    const int whole = decimal.exponent + 1;  // digits before the point
    if (whole <= 0) return "0." + std::string(static_cast<std::size_t>(-whole), '0') + digits;
    if (whole >= count) return digits + std::string(static_cast<std::size_t>(whole - count), '0');
    return digits.substr(0, static_cast<std::size_t>(whole)) + '.' + digits.substr(static_cast<std::size_t>(whole));
}

bool reads_back(const Decimal& decimal, float value) {
    char text[32];
    return exact_float({text, write_scientific(decimal, text)}) == value;
}

bool reads_back(const Decimal& decimal, double value) {
    char text[32];
    return exact_double({text, write_scientific(decimal, text)}) == value;
}

// The nearest decimal of `count` significant digits, from the nearest of the
// most digits a Number needs: rounding those again gives what rounding the
// exact value gives, unless the dropped digits are a 5 and zeros (the exact
// value may lie either side of that half), where printf is asked again.
Decimal fewer_digits(const Decimal& most, int count, double value) {
    const std::string_view dropped = std::string_view(most.digits).substr(static_cast<std::size_t>(count));
    if (dropped.front() == '5' && dropped.find_first_not_of('0', 1) == std::string_view::npos) {
        return nearest(value, count);
    }
    Decimal decimal{most.digits.substr(0, static_cast<std::size_t>(count)), most.exponent};
    return dropped.front() >= '5' ? neighbour(std::move(decimal), 1) : decimal;
}

template <class Number>
Decimal shortest_digits(Number value) {
    constexpr int most_digits = std::numeric_limits<Number>::max_digits10;
    Decimal most = nearest(static_cast<double>(value), most_digits);
    for (int count = 1; count < most_digits; ++count) {
        Decimal candidate = fewer_digits(most, count, static_cast<double>(value));
        if (reads_back(candidate, value)) return candidate;
        // Next to a power of two the numbers that read back lie further on
        // one side than the other, so the nearest may miss where its
        // neighbour on the far side hits.
        for (const int step : {1, -1}) {
            Decimal other = neighbour(candidate, step);
            if (reads_back(other, value)) return other;
        }
    }
    return most;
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
