#pragma once

#include <webkit2/webkit2.h>

namespace oriel::shell::gtk {

// Keeps the web view on the pages' origin: navigations there proceed, links
// the link opener takes go to the system's default handler, everything else
// (other origins, new windows) is not followed.
void install_link_policy(WebKitWebView* view);

}  // namespace oriel::shell::gtk
