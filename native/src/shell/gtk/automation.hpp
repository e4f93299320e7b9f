#pragma once

#include "shell/app_context.hpp"

#include <webkit2/webkit2.h>

namespace oriel::shell::gtk {

// Lets WebKitWebDriver drive the window: sessions get the application's name
// and version, and every view a session asks for is the main view, read from
// `main_view` when asked (it may not exist yet when automation starts).
// `config` and `main_view` must outlive `context`.
void allow_automation(WebKitWebContext* context, const AppConfig& config, WebKitWebView* const* main_view);

}  // namespace oriel::shell::gtk
