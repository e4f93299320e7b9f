#pragma once

#include <string_view>

namespace oriel::shell {

// What the web view knows about a navigation that a click on a link started.
struct LinkClick {
    std::string_view uri;
    bool primary_button = false;
    bool meta = false;  // Meta or Super
    bool alt = false;
    bool ctrl = false;
    bool shift = false;
    bool new_window = false;  // the link's target is "_blank"
};

// Whether `uri` lies on `origin` ("scheme://authority").
bool same_origin(std::string_view uri, std::string_view origin);

// Whether a click leaves the window for the system's default handler: a
// primary click without Meta or Alt that asks for a new window (target
// "_blank", Ctrl or Shift), towards another origin, with a scheme the system
// is trusted to open.
bool hands_to_system(const LinkClick& click, std::string_view own_origin);

}  // namespace oriel::shell
