#include "shell/gtk/x_errors.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace oriel::shell::gtk {

namespace {

// GDK's own handler: it matches errors against its traps and ends the process
// on any other. It installs itself again while a trap is pushed, so errors
// reach ours only outside traps.
XErrorHandler gdk_handler = nullptr;

int on_x_error(Display* display, XErrorEvent* error) {
    // Requests about a window that no longer exists: nothing is lost.
    if (error->error_code == BadWindow || error->error_code == BadDrawable) return 0;
    return gdk_handler ? gdk_handler(display, error) : 0;
}

}  // namespace

void tolerate_foreign_window_destruction() {
    if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) return;
    gdk_handler = XSetErrorHandler(on_x_error);
}

}  // namespace oriel::shell::gtk
