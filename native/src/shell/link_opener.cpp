/*
 * Judges a click from its facts alone, without state or side effects, by refusing first and
 * matching the scheme last.
 */
#include "shell/link_opener.hpp"

#include "text/ascii.hpp"

#include <algorithm>
#include <array>

namespace oriel::shell {

namespace {

bool has_scheme(std::string_view uri, std::string_view scheme) {
    // The colon test keeps "https:" from matching "http": the character at index 4 is 's'.
    return uri.size() > scheme.size() && uri[scheme.size()] == ':' && text::starts_with_ascii_nocase(uri, scheme);
}

}  // namespace

bool same_origin(std::string_view uri, std::string_view origin) {
    if (!uri.starts_with(origin)) return false;
    auto rest = uri.substr(origin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool hands_to_system(const LinkClick& click, std::string_view own_origin) {
    if (!click.primary_button || click.meta || click.alt) return false;
    if (!(click.new_window || click.ctrl || click.shift)) return false;
    if (same_origin(click.uri, own_origin)) return false;
    constexpr std::array schemes{"http", "https", "mailto", "tel"};
    return std::ranges::any_of(schemes, [&](std::string_view s) { return has_scheme(click.uri, s); });
}

}  // namespace oriel::shell
