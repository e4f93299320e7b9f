#pragma once

#include <string_view>

namespace oriel::text {

// The number nearest to a decimal in C notation ("1.5e-05", "-0.25"), halfway
// ones to the even one, whatever the C library's own strtod would round it
// to. For numbers this program writes itself: what is no number reads as 0.
double exact_double(std::string_view text);
float exact_float(std::string_view text);

}  // namespace oriel::text
