#pragma once

namespace oriel::shell::gtk {

// Picks WebKitGTK's compositing path before GTK starts: see renderer.cpp.
void choose_renderer();

}  // namespace oriel::shell::gtk
