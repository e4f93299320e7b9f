#pragma once

#include "shell/stored_pages.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace oriel::shell {

// Views into the stored-page table, which lives as long as the program.
struct PageResponse {
    std::string_view file;          // key of the stored file served, "/sync.html"
    std::string_view content_type;  // "text/html", "text/javascript", ...
    std::string_view body;
};

// Answers an address inside the page address space (a path with an optional
// query and fragment) with one stored file. Unknown paths get "/index.html";
// the answer is empty only when the table has no "/index.html".
std::optional<PageResponse> resolve_page(std::string_view address, PageTable table);

}  // namespace oriel::shell
