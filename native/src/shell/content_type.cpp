/*
 * Picks the MIME type of a served file, putting its leading bytes before its name. Fixed
 * signatures are tried first, then WebP, then an HTML check, and the path's extension is consulted
 * when none of them matches.
 */
#include "shell/content_type.hpp"

#include "text/ascii.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace oriel::shell {

namespace {

bool looks_like_html(std::string_view body) {
    // A UTF-8 byte order mark is not among the whitespace skipped next, so left in place it would
    // hide the opening tag.
    if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
    auto start = body.find_first_not_of(" \t\r\n\f");
    if (start == std::string_view::npos) return false;
    body.remove_prefix(start);
    constexpr std::array openings{"<!doctype html", "<html", "<head", "<body"};
    return std::ranges::any_of(openings, [&](std::string_view p) { return text::starts_with_ascii_nocase(body, p); });
}

std::string_view sniff(std::string_view body) {
    // Signatures that begin with a null byte need an explicit length. Built from the plain
    // literal, "\0asm" would be an empty view, which matches every body.
    constexpr std::array<std::pair<std::string_view, std::string_view>, 7> signatures{{
        {std::string_view("\x89PNG\r\n\x1a\n", 8), "image/png"},
        {"\xFF\xD8\xFF", "image/jpeg"},
        {"GIF8", "image/gif"},
        {std::string_view("\0\0\1\0", 4), "image/x-icon"},
        {"wOF2", "font/woff2"},
        {"wOFF", "font/woff"},
        {std::string_view("\0asm", 4), "application/wasm"},
    }};
    for (auto [magic, type] : signatures) {
        if (body.starts_with(magic)) return type;
    }
    // RIFF is a container shared with formats such as WAV, so bytes 8 to 11 decide. The size check
    // keeps them in range.
    if (body.size() >= 12 && body.starts_with("RIFF") && body.substr(8, 4) == "WEBP") return "image/webp";
    if (looks_like_html(body)) return "text/html";
    return {};
}

std::string_view by_extension(std::string_view path) {
    // Only the last path segment is searched, so "v1.2/page" has no extension, while
    // "lib/a.min.js" gives "js".
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return "text/html";
    auto ext = name.substr(dot + 1);
    constexpr std::array<std::pair<std::string_view, std::string_view>, 9> types{{
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"css", "text/css"},
        {"txt", "text/plain"},
        {"json", "application/json"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"ico", "image/x-icon"},
        {"woff2", "font/woff2"},
    }};
    for (auto [known, type] : types) {
        if (ext == known) return type;
    }
    return "text/html";
}

}  // namespace

std::string_view content_type(std::string_view requested_path, std::string_view body) {
    if (auto sniffed = sniff(body); !sniffed.empty()) return sniffed;
    return by_extension(requested_path);
}

}  // namespace oriel::shell
