#include "text/shortest_float.hpp"

#include <charconv>

namespace oriel::text {

namespace {

template <class Number>
std::string write_shortest(Number value) {
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value).ptr;
    std::string shortest(text, written);
    if (shortest.find_first_of(".e") == std::string::npos) shortest += ".0";
    return shortest;
}

}  // namespace

std::string shortest_float(float value) { return write_shortest(value); }
std::string shortest_float(double value) { return write_shortest(value); }

}  // namespace oriel::text
