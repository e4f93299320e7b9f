#pragma once

namespace oriel::shell::gtk {

// Another client may destroy our window (`xdotool windowclose`, a window
// manager's forced close). GDK ends the process with status 1 on the X errors
// that drawing into the vanished window causes, before GTK has seen the
// window go; with this, those errors are ignored and the window's loss closes
// it like the close button does. Call after GTK has opened its display; does
// nothing on other backends.
void tolerate_foreign_window_destruction();

}  // namespace oriel::shell::gtk
