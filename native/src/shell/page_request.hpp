#pragma once

#include "shell/stored_pages.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace oriel::shell {

struct PageResponse {
    std::string file;          // key of the stored file served, "/sync.html"
    std::string content_type;  // "text/html", "text/javascript", ...
    std::string body;          // decompressed bytes
};

// Answers an address inside the page address space (a path with an optional
// query and fragment) with one stored file. Unknown paths get "/index.html";
// the answer is empty only when the table has no usable "/index.html".
std::optional<PageResponse> resolve_page(std::string_view address, PageTable table);

}  // namespace oriel::shell
