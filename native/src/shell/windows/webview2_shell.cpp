// The Windows backend: a Win32 window hosting WebView2, the stored pages served
// from memory on an https origin, the page-side bridge over web messages.
// Wiring only: each part lives in its own file of this folder.
#include "platform/paths.hpp"
#include "platform/utf16.hpp"
#include "shell/bridge_messages.hpp"
#include "shell/bridge_script.hpp"
#include "shell/shell.hpp"
#include "shell/windows/com_handler.hpp"
#include "shell/windows/file_dialog.hpp"
#include "shell/windows/loader.hpp"
#include "shell/windows/main_window.hpp"
#include "shell/windows/navigation.hpp"
#include "shell/windows/page_outbox.hpp"
#include "shell/windows/page_server.hpp"

#include <windows.h>
#include <objbase.h>

#include <WebView2.h>

#include <atomic>
#include <memory>

namespace oriel::shell {

namespace {

using platform::windows::to_utf16;
using platform::windows::to_utf8;
using windows::ComPtr;
using windows::hresult_text;
using windows::make_handler;

class WebView2Shell final : public Shell {
public:
    std::expected<void, std::string> emit(std::string_view event, std::string_view payload_json) override {
        // Success means the event was accepted, not that the page saw it: the outbox drops items
        // while no window is attached.
        outbox_.push(event_item(event, payload_json));
        return {};
    }

    void choose_file(bridge::FileQuestion question, bridge::FileChosen done) override {
        auto call = std::make_unique<FileCall>(std::move(question), std::move(done));
        // The dialog belongs to the window's thread.
        HWND owner = dialog_owner_.load();
        if (owner == nullptr ||
            !::PostMessageW(owner, windows::choose_file_message, 0, reinterpret_cast<LPARAM>(call.get()))) {
            call->done(std::unexpected(std::string("the window is not open")));
            return;
        }
        call.release();
    }

    std::expected<void, std::string> build(AppContext context, const bridge::Registry& registry) override {
        context_ = std::move(context);
        // Only the address is kept, so the registry must outlive this shell.
        registry_ = &registry;
        // WebView2 calls back on this thread only if it is a single-threaded apartment.
        const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // S_FALSE, meaning COM was already initialised on this thread in the same mode, passes as
        // success. A thread already set up as multithreaded fails here.
        if (FAILED(com)) return std::unexpected("COM could not be initialised: " + hresult_text(com));
        return windows::register_main_window_class(&WebView2Shell::window_procedure);
    }

    std::expected<void, std::string> run() override {
        auto window = windows::open_main_window(context_.config.main_window, this);
        if (!window) return std::unexpected(window.error());
        window_ = *window;
        dialog_owner_ = window_;
        outbox_.attach(window_);
        auto started = windows::create_environment(
            platform::executable_dir(), context_.config.identifier,
            [this](HRESULT result, ICoreWebView2Environment* environment) {
                if (FAILED(result) || environment == nullptr) {
                    fail("the WebView2 environment could not be created: " + hresult_text(result));
                } else {
                    create_controller(environment);
                }
            });
        if (!started) {
            fail(started.error());
            ::DestroyWindow(window_);
            return std::unexpected(*setup_error_);
        }

        MSG message;
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        if (setup_error_) return std::unexpected(*setup_error_);
        return {};
    }

private:
    struct FileCall {
        bridge::FileQuestion question;
        bridge::FileChosen done;
    };

    // Show() runs a loop of its own, in which another call's message may arrive.
    void open_file_dialog(std::unique_ptr<FileCall> call) {
        if (choosing_) return call->done(std::unexpected(std::string("a file dialog is already open")));
        choosing_ = true;
        auto choice = windows::show_file_dialog(window_, call->question);
        choosing_ = false;
        call->done(std::move(choice));
    }

    void create_controller(ICoreWebView2Environment* environment) {
        // The callback's pointer is only borrowed, so a reference of our own is taken.
        // set_up_web_view() needs the environment later, when the controller arrives.
        environment_ = ComPtr(environment);
        auto handler =
            make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>(
                IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                [this](HRESULT result, ICoreWebView2Controller* controller) {
                    if (FAILED(result) || controller == nullptr) {
                        fail("the web view could not be created: " + hresult_text(result));
                        // The failure is already recorded by fail(), so the handler itself reports
                        // success to WebView2.
                        return S_OK;
                    }
                    controller_ = ComPtr(controller);
                    if (auto ready = set_up_web_view(); !ready) fail(ready.error());
                    return S_OK;
                });
        const HRESULT started = environment->CreateCoreWebView2Controller(window_, handler.get());
        if (FAILED(started)) fail("the web view could not be created: " + hresult_text(started));
    }

    std::expected<void, std::string> set_up_web_view() {
        if (HRESULT got = controller_->get_CoreWebView2(web_view_.put()); FAILED(got) || !web_view_) {
            return std::unexpected("the web view is not available: " + hresult_text(got));
        }
        // WM_SIZE messages that came before the controller existed were ignored, so the view gets
        // its first bounds here.
        resize_web_view();

        ComPtr<ICoreWebView2Settings> settings;
        if (SUCCEEDED(web_view_->get_Settings(settings.put())) && settings) {
            // Zoom hot keys are off; everything else keeps WebView2's defaults.
            settings->put_IsZoomControlEnabled(FALSE);
        }
        // Page serving, the navigation policy and the message handler are all in place before the
        // first Navigate, so the first page already comes from memory and can make calls.
        if (HRESULT served = windows::serve_pages(web_view_.get(), environment_.get(), context_.pages);
            FAILED(served)) {
            return std::unexpected("the pages could not be served: " + hresult_text(served));
        }
        if (HRESULT kept = windows::install_navigation_policy(web_view_.get()); FAILED(kept)) {
            return std::unexpected("the navigation policy could not be installed: " + hresult_text(kept));
        }
        auto received = make_handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                     ICoreWebView2WebMessageReceivedEventArgs*>(
            IID_ICoreWebView2WebMessageReceivedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                receive_call(args);
                return S_OK;
            });
        EventRegistrationToken token;
        if (HRESULT added = web_view_->add_WebMessageReceived(received.get(), &token); FAILED(added)) {
            return std::unexpected("the page bridge could not be installed: " + hresult_text(added));
        }

        // The bridge must exist before any page script runs, so the first
        // navigation waits until the start-up script is registered.
        const std::wstring script = to_utf16(bridge_script("(text) => window.chrome.webview.postMessage(text)"));
        // Runs later, from the event loop, after set_up_web_view() has returned. Its errors
        // therefore go to fail() instead of the return value.
        auto added = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, [this](HRESULT result, LPCWSTR) {
                if (FAILED(result)) {
                    fail("the page bridge could not be installed: " + hresult_text(result));
                    return S_OK;
                }
                // The origin has no trailing slash, so one is added: a first page of "index.html"
                // becomes the origin followed by "/index.html".
                const std::wstring first =
                    std::wstring(windows::page_origin_wide) + L"/" + to_utf16(context_.config.main_window.first_page);
                if (HRESULT navigated = web_view_->Navigate(first.c_str()); FAILED(navigated)) {
                    fail("the first page could not be opened: " + hresult_text(navigated));
                }
                return S_OK;
            });
        if (HRESULT scripted = web_view_->AddScriptToExecuteOnDocumentCreated(script.c_str(), added.get());
            FAILED(scripted)) {
            return std::unexpected("the page bridge could not be installed: " + hresult_text(scripted));
        }
        return {};
    }

    void receive_call(ICoreWebView2WebMessageReceivedEventArgs* args) {
        LPWSTR raw = nullptr;
        // Anything but a string message is not a call.
        if (FAILED(args->TryGetWebMessageAsString(&raw))) return;
        // A message that does not parse as a call is dropped without an answer.
        auto call = parse_page_call(to_utf8(windows::take_co_string(raw)));
        if (!call) return;
        // The id moves into the callback so that the answer can be matched to its call, even if it
        // comes after this function has returned. Pushing to the outbox is allowed from any
        // thread, so a command may answer from a worker. The callback uses `this`, so the shell
        // must still exist then.
        registry_->call(call->command, std::move(call->args), [this, id = std::move(call->id)](bridge::Answer answer) {
            outbox_.push(answer_item(id, answer));
        });
    }

    void deliver() {
        // Taken before the check, because take() also clears the posted flag; without that, push()
        // would never post another message. A batch that arrives before the web view exists is
        // discarded.
        auto batch = outbox_.take();
        if (!web_view_ || batch.empty()) return;
        web_view_->ExecuteScript(to_utf16(delivery_script(batch)).c_str(), nullptr);
    }

    void resize_web_view() {
        // The window is sized and shown before the controller arrives, so early WM_SIZE messages
        // end here.
        if (!controller_) return;
        RECT bounds;
        ::GetClientRect(window_, &bounds);
        controller_->put_Bounds(bounds);
    }

    // A failed set-up ends the event loop; run() then reports the error.
    void fail(std::string error) {
        // The first error wins, since later ones are often its consequences. The posted WM_CLOSE
        // falls to DefWindowProcW, which destroys the window; WM_DESTROY then posts the quit
        // message that ends the loop.
        if (!setup_error_) setup_error_ = std::move(error);
        if (window_) ::PostMessageW(window_, WM_CLOSE, 0, 0);
    }

    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
            ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<WebView2Shell*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self == nullptr) return ::DefWindowProcW(window, message, wparam, lparam);
        switch (message) {
            case windows::deliver_message: self->deliver(); return 0;
            case windows::choose_file_message:
                self->open_file_dialog(std::unique_ptr<FileCall>(reinterpret_cast<FileCall*>(lparam)));
                return 0;
            case WM_SIZE: self->resize_web_view(); return 0;
            case WM_DPICHANGED: {
                // Follow the size the system suggests for the new monitor.
                const auto* suggested = reinterpret_cast<const RECT*>(lparam);
                ::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                               suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
                return 0;
            }
            case WM_DESTROY:
                self->dialog_owner_ = nullptr;
                self->outbox_.attach(nullptr);
                if (self->controller_) self->controller_->Close();
                ::PostQuitMessage(0);
                return 0;
            default: return ::DefWindowProcW(window, message, wparam, lparam);
        }
    }

    AppContext context_;
    const bridge::Registry* registry_ = nullptr;
    windows::PageOutbox outbox_;
    HWND window_ = nullptr;
    // window_ as the threads that ask for a dialog see it.
    std::atomic<HWND> dialog_owner_ = nullptr;
    bool choosing_ = false;
    // Members are destroyed in reverse order, so the web view is released before its controller,
    // and the controller before the environment.
    ComPtr<ICoreWebView2Environment> environment_;
    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> web_view_;
    std::optional<std::string> setup_error_;
};

}  // namespace

std::expected<std::unique_ptr<Shell>, std::string> make_shell(ShellOptions options) {
    // WebView2 is driven by its own WebDriver (msedgedriver) against a
    // debugging port, which this window does not offer.
    if (options.automation) return std::unexpected("--automation is not available on Windows");
    // The shell is still empty here: build() must succeed before run(), which needs the context,
    // COM and the window class.
    return std::make_unique<WebView2Shell>();
}

}  // namespace oriel::shell
