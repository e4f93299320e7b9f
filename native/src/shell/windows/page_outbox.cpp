#include "shell/windows/page_outbox.hpp"

#include <utility>

namespace oriel::shell::windows {

void PageOutbox::push(std::string item) {
    std::lock_guard lock(mutex_);
    if (window_ == nullptr) return;
    items_.push_back(std::move(item));
    // One message per batch: a burst of events must not flood the window's queue.
    if (!posted_) posted_ = ::PostMessageW(window_, deliver_message, 0, 0) != FALSE;
}

void PageOutbox::attach(HWND window) {
    std::lock_guard lock(mutex_);
    window_ = window;
    if (window == nullptr) items_.clear();
}

std::vector<std::string> PageOutbox::take() {
    std::lock_guard lock(mutex_);
    posted_ = false;
    return std::exchange(items_, {});
}

}  // namespace oriel::shell::windows
