#include "shell/gtk/page_outbox.hpp"

#include "shell/bridge_messages.hpp"

namespace oriel::shell::gtk {

void PageOutbox::push(std::string item) {
    bool schedule = false;
    {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(item));
        schedule = !std::exchange(scheduled_, true);
    }
    if (!schedule) return;
    // g_idle_add_full is safe from any thread and, unlike
    // g_main_context_invoke, never runs the callback inside this call, so a
    // push from the main thread cannot re-enter the page mid-message.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::shared_ptr<PageOutbox>*>(data))->flush();
            return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<PageOutbox>(shared_from_this()),
        [](gpointer data) { delete static_cast<std::shared_ptr<PageOutbox>*>(data); });
}

void PageOutbox::attach(WebKitWebView* view) { view_ = view; }

void PageOutbox::flush() {
    std::vector<std::string> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(items_);
        scheduled_ = false;
    }
    if (!view_ || batch.empty()) return;
    auto script = delivery_script(batch);
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

}  // namespace oriel::shell::gtk
