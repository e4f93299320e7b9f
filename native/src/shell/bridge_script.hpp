#pragma once

#include <string>
#include <string_view>

namespace oriel::shell {

// The page-side bridge for a backend whose transport is the script expression
// `post_expression`, a function that sends one text message to the native side.
std::string bridge_script(std::string_view post_expression);

}  // namespace oriel::shell
