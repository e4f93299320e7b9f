/*
 * Maps a requested address to a stored file: query and fragment are cut, the path is decoded, and
 * a short list of candidate keys is tried in order. The result points into the table, so nothing
 * is copied.
 */
#include "shell/page_request.hpp"

#include "shell/content_type.hpp"

#include <algorithm>
#include <array>

namespace oriel::shell {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A "%" not followed by two hex digits stays as written.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "%41" gives 4 * 16 + 1 = 65, an 'A'; both digits must lie inside the text.
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hex_value(text[i + 1]);
            int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

const StoredFile* stored(PageTable table, std::string_view key) {
    auto found = std::ranges::find(table, key, &StoredFile::path);
    return found == table.end() ? nullptr : &*found;
}

}  // namespace

std::optional<PageResponse> resolve_page(std::string_view address, PageTable table) {
    // Cutting comes before decoding, so an encoded "%3F" stays part of the path.
    address = address.substr(0, address.find_first_of("?#"));
    if (address.ends_with('/')) address.remove_suffix(1);
    std::string path = percent_decode(address);
    if (path.empty()) {
        path = "index.html";
    } else if (path.front() == '/') {
        path.erase(0, 1);
    }

    std::string key = "/";
    key += path;
    // The first hit wins: "/sync?x=1" gives key "/sync", and if no file has that exact name,
    // "/sync.html" is tried next.
    const std::array candidates{key, key + ".html", key + "/index.html", std::string("/index.html")};
    for (const auto& candidate : candidates) {
        if (const auto* file = stored(table, candidate)) {
            const std::string_view body(reinterpret_cast<const char*>(file->data.data()), file->data.size());
            return PageResponse{file->path, content_type(path, body), body};
        }
    }
    return std::nullopt;
}

}  // namespace oriel::shell
