/*
 * Pairs the fixed configuration with the stored pages for start-up.
 */
#include "app/context.hpp"

#include "app/app_config.hpp"
#include "shell/stored_pages.hpp"

namespace oriel::app {

shell::AppContext make_context() { return {configuration(), shell::stored_pages()}; }

}  // namespace oriel::app
