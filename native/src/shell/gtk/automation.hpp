#pragma once

#include "shell/app_context.hpp"

#include <webkit2/webkit2.h>

namespace oriel::shell::gtk {

// Gives the main view, opening the window first when it is not open yet.
using MainViewFn = WebKitWebView* (*)(gpointer data);

// Lets WebKitWebDriver drive the window: sessions get the application's name
// and version, and every view a session asks for is the main view. A session
// can ask before the loop has opened the window, so the view is made on demand.
// `config` and `data` must outlive `context`.
void allow_automation(WebKitWebContext* context, const AppConfig& config, MainViewFn main_view, gpointer data);

}  // namespace oriel::shell::gtk
