#pragma once

#include "shell/app_context.hpp"

namespace oriel::app {

// Assembles the application context: the configuration and the stored pages.
// The program links context.cpp; the start-up tests link one that fails.
shell::AppContext make_context();

}  // namespace oriel::app
