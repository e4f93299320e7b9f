#include "shell/gtk/renderer.hpp"

#include <glib.h>

#include <filesystem>

namespace oriel::shell::gtk {

namespace {

bool has_gpu_render_node() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        if (entry.path().filename().string().starts_with("renderD")) return true;
    }
    return false;
}

}  // namespace

void choose_renderer() {
    // WebKitGTK's DMA-BUF renderer paints nothing at all where the machine has
    // no GPU render node (Xvfb, many VMs and containers): the window stays
    // blank. The shared-memory path works everywhere. A value the user has
    // set is kept.
    if (!has_gpu_render_node()) g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
}

}  // namespace oriel::shell::gtk
