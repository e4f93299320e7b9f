// Test seam: a start-up whose context creation fails, linked only into the
// test build of the program.
#include "app/context.hpp"

#include <stdexcept>

namespace oriel::app {

shell::AppContext make_context() { throw std::runtime_error("test seam: context creation fails"); }

}  // namespace oriel::app
