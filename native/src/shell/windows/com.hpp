#pragma once

// COM plumbing of the WebView2 backend: an owning interface pointer, the
// strings the web view hands over, HRESULTs as text.
#include <windows.h>
#include <unknwn.h>

#include <string>
#include <utility>

namespace oriel::shell::windows {

// Owns one reference to a COM object. MinGW's WRL ComPtr is unusable here:
// its conversions need __uuidof, which the WebView2 interfaces lack at link time.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    // Shares `pointer`: takes a reference of its own.
    explicit ComPtr(T* pointer) : pointer_(pointer) {
        if (pointer_) pointer_->AddRef();
    }
    ComPtr(const ComPtr& other) : ComPtr(other.pointer_) {}
    ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(pointer_, other.pointer_);
        return *this;
    }
    ~ComPtr() { reset(); }

    // Takes over a reference the caller already owns.
    static ComPtr adopt(T* pointer) {
        ComPtr owned;
        owned.pointer_ = pointer;
        return owned;
    }

    void reset() {
        if (auto* pointer = std::exchange(pointer_, nullptr)) pointer->Release();
    }
    // For an out-parameter: drops what is held, then receives a new reference.
    T** put() {
        reset();
        return &pointer_;
    }
    T* get() const { return pointer_; }
    T* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }

private:
    T* pointer_ = nullptr;
};

// Takes a string the web view allocated with CoTaskMemAlloc; null reads as empty.
std::wstring take_co_string(LPWSTR text);

// "The system's message (0x80070002)".
std::string hresult_text(HRESULT result);

}  // namespace oriel::shell::windows
