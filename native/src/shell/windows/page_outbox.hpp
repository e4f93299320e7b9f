#pragma once

#include <windows.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace oriel::shell::windows {

// The message that tells the window to deliver what the outbox holds.
inline constexpr UINT deliver_message = WM_APP + 1;

// Carries answers and events to the page. Items arrive from any thread; the
// web view may only be touched on the window's thread, so they are queued and
// one posted message delivers them there as one script per batch.
class PageOutbox {
public:
    // Any thread. Dropped while no window is attached.
    void push(std::string item);

    // Window thread: the window that receives the delivery message, or null.
    void attach(HWND window);

    // Window thread, on the delivery message: the queued items, in order.
    std::vector<std::string> take();

private:
    std::mutex mutex_;
    std::vector<std::string> items_;
    bool posted_ = false;
    HWND window_ = nullptr;
};

}  // namespace oriel::shell::windows
