#pragma once

#include <WebView2.h>

namespace oriel::shell::windows {

// Keeps `web_view` on the pages: each navigation and new-window request is put
// to the shared navigation policy; links it hands out go to the system's
// default handler, and WebView2 never opens a window of its own.
HRESULT install_navigation_policy(ICoreWebView2* web_view);

}  // namespace oriel::shell::windows
