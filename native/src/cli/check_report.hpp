#pragma once

#include "catalogue/package_check.hpp"

#include <string>
#include <vector>

namespace oriel::cli {

// One package's problems for people: a line per problem, then a closing line.
std::string check_text(const std::string& package, const std::vector<catalogue::Problem>& problems);

// One package's problems as one JSON line (no line feed).
std::string check_json_line(const std::string& package, const std::vector<catalogue::Problem>& problems);

}  // namespace oriel::cli
