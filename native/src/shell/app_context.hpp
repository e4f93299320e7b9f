#pragma once

#include "shell/stored_pages.hpp"

#include <string>

namespace oriel::shell {

// The settings of a window that the shells can honour. Position is
// deliberately absent: the system places the window.
struct WindowConfig {
    std::string title;
    int width = 0;  // inner (content) size in logical pixels
    int height = 0;
    bool resizable = true;
    bool closable = true;
    bool decorations = true;
    bool focused = true;
    bool maximized = false;
    bool fullscreen = false;
    bool always_on_top = false;
    std::string first_page;  // a path inside the page address space
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;  // reverse-domain name
    WindowConfig main_window;
};

// Everything a shell needs to build the application, assembled before any
// window exists.
struct AppContext {
    AppConfig config;
    PageTable pages;
};

}  // namespace oriel::shell
