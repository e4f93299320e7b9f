#pragma once

#include <string>

namespace oriel::text {

// The shortest text that reads back as the same number, with a fractional
// part even for whole values ("50.0"), as JSON readers on every page show it.
// The caller handles what is not finite.
std::string shortest_float(float value);
std::string shortest_float(double value);

}  // namespace oriel::text
