/*
 * Tests for loading in place first and asks the link opener second; a new window skips the first
 * test, so it is never followed.
 */
#include "shell/navigation_policy.hpp"

namespace oriel::shell {

NavigationVerdict decide_navigation(const LinkClick& navigation, std::string_view own_origin) {
    if (!navigation.new_window) {
        const std::string_view uri = navigation.uri;
        if (same_origin(uri, own_origin) || uri == "about:blank" || uri == "about:srcdoc") {
            return NavigationVerdict::follow;
        }
    }
    return hands_to_system(navigation, own_origin) ? NavigationVerdict::open_outside : NavigationVerdict::cancel;
}

}  // namespace oriel::shell
