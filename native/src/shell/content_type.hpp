#pragma once

#include <string_view>

namespace oriel::shell {

// The type of a served file: from its first bytes where they identify a known
// format, otherwise from the extension of the requested path; documents and
// paths without a known extension are "text/html".
std::string_view content_type(std::string_view requested_path, std::string_view body);

}  // namespace oriel::shell
