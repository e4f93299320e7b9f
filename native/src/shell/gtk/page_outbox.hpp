#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace oriel::shell::gtk {

// Carries answers and events to the page. Items arrive from any thread; the
// web view may only be touched on the GTK main thread, so they are queued and
// delivered there in one script per batch, which keeps a burst of thousands
// of answers from flooding the main loop.
class PageOutbox : public std::enable_shared_from_this<PageOutbox> {
public:
    // Any thread.
    void push(std::string item);

    // Main thread: the view that receives deliveries; null once it is gone,
    // after which items are dropped.
    void attach(WebKitWebView* view);

private:
    void flush();

    std::mutex mutex_;
    std::vector<std::string> items_;
    bool scheduled_ = false;
    WebKitWebView* view_ = nullptr;  // main thread only
};

}  // namespace oriel::shell::gtk
