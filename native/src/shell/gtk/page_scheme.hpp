#pragma once

#include "shell/stored_pages.hpp"

#include <webkit2/webkit2.h>

#include <string_view>

namespace oriel::shell::gtk {

// The pages' one origin.
inline constexpr std::string_view page_scheme = "oriel";
inline constexpr std::string_view page_origin = "oriel://app";

// Serves `pages` from memory under page_scheme. `pages` must outlive `context`.
void register_page_scheme(WebKitWebContext* context, const PageTable& pages);

}  // namespace oriel::shell::gtk
