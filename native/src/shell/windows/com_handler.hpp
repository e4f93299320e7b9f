#pragma once

// MinGW has no WRL Callback(): this is the one COM object every WebView2
// completion and event handler needs, an IUnknown around a function.
#include "shell/windows/com.hpp"

#include <atomic>
#include <functional>
#include <utility>

namespace oriel::shell::windows {

template <class Interface, class... Args>
class ComHandler final : public Interface {
public:
    ComHandler(const IID& iid, std::function<HRESULT(Args...)> invoke) : iid_(iid), invoke_(std::move(invoke)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (IsEqualIID(riid, iid_) || IsEqualIID(riid, IID_IUnknown)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return invoke_(args...); }

private:
    ~ComHandler() = default;

    const IID& iid_;
    std::function<HRESULT(Args...)> invoke_;
    std::atomic<ULONG> references_{1};
};

// A new handler; the web view takes its own reference when it is handed over.
template <class Interface, class... Args, class F>
ComPtr<Interface> make_handler(const IID& iid, F&& invoke) {
    return ComPtr<Interface>::adopt(
        new ComHandler<Interface, Args...>(iid, std::function<HRESULT(Args...)>(std::forward<F>(invoke))));
}

}  // namespace oriel::shell::windows
