#pragma once

#include <gtk/gtk.h>

namespace oriel::shell::gtk {

// Gives the window the application icon at every size built into the program,
// so window lists and task switchers show it whether or not the icon theme
// has it (a build folder has no installed icons).
void set_window_icon(GtkWindow* window);

}  // namespace oriel::shell::gtk
