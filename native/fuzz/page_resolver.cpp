// Any address the web view may ask for is answered with one of the stored
// files, served whole, and with nothing else.
#include "property.hpp"
#include "shell/page_request.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

constexpr unsigned char index_html[] = "<!doctype html><title>index</title>";
constexpr unsigned char docs_html[] = "<!doctype html><title>docs</title>";
constexpr unsigned char app_js[] = "export {};";
constexpr unsigned char blob[] = {0x00, 0xFF, 0x10};

const std::array<oriel::shell::StoredFile, 4> pages = {{
    {"/index.html", index_html},
    {"/docs/index.html", docs_html},
    {"/assets/app.js", app_js},
    {"/blob.bin", blob},
}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view address(reinterpret_cast<const char*>(data), size);
    const auto response = oriel::shell::resolve_page(address, pages);
    // With an index page there is always an answer.
    FUZZ_REQUIRE(response.has_value());
    bool stored = false;
    for (const auto& page : pages) {
        if (response->file.data() == page.path.data() &&
            response->body.data() == reinterpret_cast<const char*>(page.data.data()) &&
            response->body.size() == page.data.size()) {
            stored = true;
        }
    }
    FUZZ_REQUIRE(stored);
    FUZZ_REQUIRE(!response->content_type.empty());
    return 0;
}
