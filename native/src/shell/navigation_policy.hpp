#pragma once

#include "shell/link_opener.hpp"

#include <string_view>

namespace oriel::shell {

enum class NavigationVerdict {
    follow,        // load it in place
    open_outside,  // hand it to the system's default handler, load nothing
    cancel,        // load nothing
};

// What becomes of a navigation the web view is about to start. Addresses on
// the pages' origin, and the origin-less documents of frames (about:blank,
// about:srcdoc), load in place; a click the link opener takes goes to the
// system; everything else is cancelled: another site, a file dropped onto the
// view, a new window of any kind. The pages, and the view of a running job
// with them, are never replaced.
NavigationVerdict decide_navigation(const LinkClick& navigation, std::string_view own_origin);

}  // namespace oriel::shell
