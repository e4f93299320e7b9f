#pragma once

#include "shell/app_context.hpp"

namespace oriel::app {

// The application and window configuration, fixed at build time.
shell::AppConfig configuration();

}  // namespace oriel::app
