#pragma once

#include "bridge/file_chooser.hpp"

#include <gtk/gtk.h>

#include <string_view>

namespace oriel::shell::gtk {

// A filter named by `pattern` ("*.csv") that lists what it matches whatever
// the case of its letters: GTK 3's patterns match case by case, while a
// bench's files are named SERIALS.CSV as often as serials.csv. Floating.
GtkFileFilter* file_filter(std::string_view pattern);

// Shows the system's "open file" dialog modal to `parent` and calls `done`
// with the choice once it is answered. On the GTK thread.
void show_file_dialog(GtkWindow* parent, const bridge::FileQuestion& question, bridge::FileChosen done);

}  // namespace oriel::shell::gtk
