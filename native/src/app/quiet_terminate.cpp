#include <cstdlib>

// The window program runs in Windows' GUI subsystem and has no standard error:
// libstdc++'s default terminate handler would name the uncaught exception to
// no one, and the demangler it brings for that is 45 KB of the size budget.
// This definition takes its place at link time; the program ends as abort()
// ends it either way.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
