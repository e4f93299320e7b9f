/*
 * Returns the fixed product details and the main window's settings, built anew on each call.
 * Designated initialisers must follow the order in which AppConfig and its window type declare
 * their fields.
 */
#include "app/app_config.hpp"

namespace oriel::app {

shell::AppConfig configuration() {
    return {
        .product_name = "oriel-flint",
        .version = "0.1.0",
        .identifier = "dev.orielflint.app",
        .main_window =
            {
                .title = "oriel-flint",
                .width = 800,
                .height = 600,
                .resizable = true,
                .closable = true,
                .decorations = true,
                .focused = true,
                .maximized = false,
                .fullscreen = false,
                .always_on_top = false,
                .first_page = "index.html",
            },
    };
}

}  // namespace oriel::app
