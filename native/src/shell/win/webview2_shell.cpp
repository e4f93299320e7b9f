// The Windows backend: a Win32 window hosting WebView2, the stored pages served
// from memory on an https origin, the page-side bridge over web messages.
#include "platform/paths.hpp"
#include "platform/windows/utf16.hpp"
#include "shell/bridge_messages.hpp"
#include "shell/bridge_script.hpp"
#include "shell/link_opener.hpp"
#include "shell/page_request.hpp"
#include "shell/shell.hpp"
#include "shell/win/com_handler.hpp"
#include "shell/win/page_outbox.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <WebView2.h>

#include <cstdio>
#include <memory>

namespace oriel::shell {

namespace {

using platform::windows::to_utf16;
using platform::windows::to_utf8;

// Pages live under one secure origin. The .example top-level domain is
// reserved, so this host can never be a real site; WebView2 asks us for
// every request on it before touching the network.
constexpr const wchar_t* page_origin = L"https://oriel-flint.example";
// Must spell the same origin as page_origin: serve_page strips this one from addresses that the
// filter matched with the wide one.
constexpr const char* page_origin_utf8 = "https://oriel-flint.example";
constexpr const wchar_t* window_class = L"oriel-flint-main";
// The icon group's id in the executable's resources.
constexpr int app_icon_id = 1;

// Appends the code to the system's message, because the text alone may be vague: E_FAIL ends in
// "(0x80004005)". The longest code takes 11 characters with its terminator.
std::string hresult_text(HRESULT result) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    return platform::windows::error_text(static_cast<unsigned long>(result)) + " (" + code + ")";
}

// Releases a COM pointer at the end of a scope.
template <class T>
struct Releaser {
    // Holds one reference, which the destructor gives back. Don't copy a Releaser: both copies
    // would release the same reference.
    T* pointer = nullptr;
    ~Releaser() {
        if (pointer) pointer->Release();
    }
    // For COM calls that return a new reference through a pointer argument. Use it only while the
    // pointer is null, since an old value would be overwritten without a Release.
    T** out() { return &pointer; }
    T* operator->() const { return pointer; }
    explicit operator bool() const { return pointer != nullptr; }
};

// Takes ownership of a string the callee allocated with the COM allocator: copies it, then frees
// it. Null gives an empty string, and the caller must not use the pointer afterwards.
std::wstring take_co_string(LPWSTR text) {
    std::wstring copy = text ? text : L"";
    ::CoTaskMemFree(text);
    return copy;
}

using CreateEnvironmentFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

// Set-up is a chain of callbacks run by the message loop: run() opens the window and starts the
// environment, whose callback starts the controller, whose callback sets up the web view and
// registers the bridge script, whose callback opens the first page. A step that fails inside a
// callback has no caller to return to, so it reports through fail(). After that, page requests,
// page calls and deliveries arrive on the same loop.
class WebView2Shell final : public Shell {
public:
    explicit WebView2Shell(ShellOptions options) : options_(options) {}

    // Gives back the references in the reverse order of taking them. The controller has already
    // been closed in WM_DESTROY if the window was destroyed while it existed.
    ~WebView2Shell() override {
        if (webview_) webview_->Release();
        if (controller_) controller_->Release();
        if (environment_) environment_->Release();
    }

    // Success means the event was queued, not that a page received it; delivery happens later in
    // deliver().
    std::expected<void, std::string> emit(std::string_view event, std::string_view payload_json) override {
        outbox_.push(event_item(event, payload_json));
        return {};
    }

    // Must come before run(), which needs the window class and the COM apartment made here. Only
    // the address of the registry is kept, so it must outlive the page calls made through it.
    std::expected<void, std::string> build(AppContext context, const bridge::Registry& registry) override {
        context_ = std::move(context);
        registry_ = &registry;
        // WebView2 calls back on this thread only if it is a single-threaded apartment.
        const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // A thread that already joined the multithreaded apartment fails here; one that is already
        // single-threaded gets S_FALSE, which counts as success.
        if (FAILED(com)) return std::unexpected("COM could not be initialised: " + hresult_text(com));

        WNDCLASSEXW type{};
        type.cbSize = sizeof type;
        type.lpfnWndProc = &WebView2Shell::window_procedure;
        type.hInstance = ::GetModuleHandleW(nullptr);
        type.hIcon = ::LoadIconW(type.hInstance, MAKEINTRESOURCEW(app_icon_id));
        type.hIconSm = type.hIcon;
        type.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        // The class takes a system colour as its index plus one, so that index 0 is not mistaken
        // for a null brush.
        type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        type.lpszClassName = window_class;
        // A class name can be registered once per module, so a second build() in the same process
        // ends here.
        if (::RegisterClassExW(&type) == 0) {
            return std::unexpected("the window class could not be registered: " +
                                   platform::windows::error_text(::GetLastError()));
        }
        return {};
    }

    std::expected<void, std::string> run() override {
        // Returns as soon as set-up has started; the web view itself only comes into being while
        // the loop below runs.
        if (auto opened = open_main_window(); !opened) return opened;
        MSG message;
        // GetMessageW gives 0 for WM_QUIT and -1 on an error, so comparing with 0 ends the loop in
        // both cases.
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        // Closing the window normally and closing it through fail() both end the loop with
        // WM_QUIT; only setup_error_ tells them apart.
        if (setup_error_) return std::unexpected(*setup_error_);
        return {};
    }

private:
    std::expected<void, std::string> open_main_window() {
        const auto& config = context_.config.main_window;
        DWORD style = WS_OVERLAPPEDWINDOW;
        if (!config.resizable) style &= ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
        // Replaces the whole style, including the change made for resizable: a window without
        // decorations has no sizing frame in either case.
        if (!config.decorations) style = WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX;
        const DWORD extended = config.always_on_top ? WS_EX_TOPMOST : 0;

        // The last argument reaches window_procedure as lpCreateParams in WM_NCCREATE, which is
        // how messages find this object.
        window_ = ::CreateWindowExW(extended, window_class, to_utf16(config.title).c_str(), style, CW_USEDEFAULT,
                                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                    ::GetModuleHandleW(nullptr), this);
        if (window_ == nullptr) {
            return std::unexpected("the window could not be created: " +
                                   platform::windows::error_text(::GetLastError()));
        }
        // Sized after creation because the DPI depends on the monitor the window landed on, and
        // before ShowWindow so that the change isn't visible.
        size_to_content(config.width, config.height, style, extended);
        // Greying the menu item stops the user's close command but not a posted WM_CLOSE, which
        // fail() relies on.
        if (!config.closable) ::EnableMenuItem(::GetSystemMenu(window_, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
        ::ShowWindow(window_, config.fullscreen || config.maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
        if (config.focused) ::SetForegroundWindow(window_);
        ::UpdateWindow(window_);
        outbox_.attach(window_);

        if (auto started = create_environment(); !started) {
            // No message loop is running yet, so the window is destroyed directly here instead of
            // waiting for the WM_CLOSE that fail() posts.
            fail(started.error());
            ::DestroyWindow(window_);
            return std::unexpected(*setup_error_);
        }
        return {};
    }

    // The configured size is the content's, in logical pixels: scale it to
    // the window's monitor and add the frame around it.
    void size_to_content(int width, int height, DWORD style, DWORD extended) {
        // 96 DPI means a scale of 100 %, and stays in force if the lookup below finds nothing.
        UINT dpi = 96;
        using DpiForWindowFn = UINT(WINAPI*)(HWND);
        // Looked up at run time because older Windows versions lack GetDpiForWindow; linking to it
        // directly would keep the program from starting there.
        if (auto dpi_for_window = reinterpret_cast<DpiForWindowFn>(
                reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")))) {
            if (UINT found = dpi_for_window(window_); found != 0) dpi = found;
        }
        // At 144 DPI, a content size of 800 by 600 becomes 1200 by 900. Adding the frame can move
        // left and top below zero, so the outer size is taken as a difference of edges.
        RECT frame{0, 0, ::MulDiv(width, static_cast<int>(dpi), 96), ::MulDiv(height, static_cast<int>(dpi), 96)};
        ::AdjustWindowRectEx(&frame, style, FALSE, extended);
        ::SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // The user-data folder must be writable: beside the executable it is not
    // in a per-machine install, so it goes under the user's local app data.
    std::wstring user_data_folder() const {
        // Stays null if the call fails; CoTaskMemFree accepts null, so one free covers both
        // outcomes.
        PWSTR local = nullptr;
        std::wstring folder;
        if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local)) && local) {
            folder = std::wstring(local) + L"\\" + to_utf16(context_.config.identifier) + L"\\WebView2";
        }
        ::CoTaskMemFree(local);
        // An empty result makes create_environment pass null, which leaves the choice of folder to
        // WebView2.
        return folder;
    }

    // The returned error covers only failures to start. Once the request is accepted, the outcome
    // arrives in the handler, from the message loop.
    std::expected<void, std::string> create_environment() {
        // Loaded from the executable's own folder, never through the DLL search path.
        std::wstring loader_path = L"WebView2Loader.dll";
        if (auto folder = platform::executable_dir()) loader_path = (*folder / L"WebView2Loader.dll").wstring();
        HMODULE loader = ::LoadLibraryExW(loader_path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (loader == nullptr) {
            return std::unexpected("WebView2Loader.dll could not be loaded: " +
                                   platform::windows::error_text(::GetLastError()));
        }
        // A function pointer of another type is converted through void*, which keeps compilers
        // from warning about mismatched function types.
        auto create = reinterpret_cast<CreateEnvironmentFn>(
            reinterpret_cast<void*>(::GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
        if (create == nullptr) {
            return std::unexpected("WebView2Loader.dll has no CreateCoreWebView2EnvironmentWithOptions");
        }

        auto* handler = win::make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                                          ICoreWebView2Environment*>(
            IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
            [this](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
                if (FAILED(result) || environment == nullptr) {
                    fail("the WebView2 environment could not be created: " + hresult_text(result));
                } else {
                    create_controller(environment);
                }
                // The failure has already been recorded by fail(), so WebView2 is told that the
                // callback itself went well.
                return S_OK;
            });
        const std::wstring data_folder = user_data_folder();
        const HRESULT started =
            create(nullptr, data_folder.empty() ? nullptr : data_folder.c_str(), nullptr, handler);
        // Gives up this function's own reference. WebView2 holds another for as long as it needs
        // the handler, and this has to happen whether or not the start succeeded.
        handler->Release();
        if (FAILED(started)) {
            return std::unexpected("the WebView2 runtime could not be started: " + hresult_text(started));
        }
        return {};
    }

    // Called from the environment's callback, where the pointer is only lent. The reference taken
    // below keeps it valid for the later callbacks that capture it.
    void create_controller(ICoreWebView2Environment* environment) {
        auto* handler = win::make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                                          ICoreWebView2Controller*>(
            IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
            [this, environment](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
                if (FAILED(result) || controller == nullptr) {
                    fail("the web view could not be created: " + hresult_text(result));
                    return S_OK;
                }
                // The controller is lent for the duration of the callback; without its own
                // reference it could be gone once this returns.
                controller->AddRef();
                controller_ = controller;
                if (auto ready = set_up_web_view(environment); !ready) fail(ready.error());
                return S_OK;
            });
        environment->AddRef();
        environment_ = environment;
        const HRESULT started = environment->CreateCoreWebView2Controller(window_, handler);
        handler->Release();
        if (FAILED(started)) fail("the web view could not be created: " + hresult_text(started));
    }

    std::expected<void, std::string> set_up_web_view(ICoreWebView2Environment* environment) {
        // The getter hands over a reference, which the destructor releases.
        if (HRESULT got = controller_->get_CoreWebView2(&webview_); FAILED(got)) {
            return std::unexpected("the web view is not available: " + hresult_text(got));
        }
        // The WM_SIZE messages sent while the window was being shown found no controller and did
        // nothing, so the view gets its first bounds here.
        resize_web_view();

        Releaser<ICoreWebView2Settings> settings;
        // Failing to get the settings isn't fatal: the view works on with its zoom keys enabled.
        if (SUCCEEDED(webview_->get_Settings(settings.out())) && settings) {
            // Zoom hot keys are off; everything else keeps WebView2's defaults.
            settings->put_IsZoomControlEnabled(FALSE);
        }

        // WebResourceRequested is raised only for addresses that match a filter, so without this
        // call serve_page would never run.
        webview_->AddWebResourceRequestedFilter((std::wstring(page_origin) + L"/*").c_str(),
                                                COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
        // Shared by the registrations below, each overwriting the last value: tokens serve only to
        // remove handlers, and these stay for the life of the view.
        EventRegistrationToken token;
        auto* requested = win::make_handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                            ICoreWebView2WebResourceRequestedEventArgs*>(
            IID_ICoreWebView2WebResourceRequestedEventHandler,
            [this, environment](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
                serve_page(environment, args);
                return S_OK;
            });
        webview_->add_WebResourceRequested(requested, &token);
        requested->Release();

        auto* received = win::make_handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                           ICoreWebView2WebMessageReceivedEventArgs*>(
            IID_ICoreWebView2WebMessageReceivedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
                receive_call(args);
                return S_OK;
            });
        webview_->add_WebMessageReceived(received, &token);
        received->Release();

        auto* new_window = win::make_handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                             ICoreWebView2NewWindowRequestedEventArgs*>(
            IID_ICoreWebView2NewWindowRequestedEventHandler,
            [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
                open_link_outside(args);
                return S_OK;
            });
        webview_->add_NewWindowRequested(new_window, &token);
        new_window->Release();

        // The bridge must exist before any page script runs, so the first
        // navigation waits until the start-up script is registered.
        const std::wstring script =
            to_utf16(bridge_script("(text) => window.chrome.webview.postMessage(text)"));
        auto* added = win::make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT,
                                        LPCWSTR>(
            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
            [this](HRESULT result, LPCWSTR) -> HRESULT {
                // Registration can fail twice: here, after it was accepted, or at once through the
                // result of the call below. Either way no page is opened.
                if (FAILED(result)) {
                    fail("the page bridge could not be installed: " + hresult_text(result));
                    return S_OK;
                }
                const std::wstring first =
                    std::wstring(page_origin) + L"/" + to_utf16(context_.config.main_window.first_page);
                if (HRESULT navigated = webview_->Navigate(first.c_str()); FAILED(navigated)) {
                    fail("the first page could not be opened: " + hresult_text(navigated));
                }
                return S_OK;
            });
        const HRESULT scripted = webview_->AddScriptToExecuteOnDocumentCreated(script.c_str(), added);
        added->Release();
        if (FAILED(scripted)) return std::unexpected("the page bridge could not be installed: " + hresult_text(scripted));
        return {};
    }

    // Returning without put_Response leaves the request to WebView2's normal handling.
    void serve_page(ICoreWebView2Environment* environment, ICoreWebView2WebResourceRequestedEventArgs* args) {
        Releaser<ICoreWebView2WebResourceRequest> request;
        if (FAILED(args->get_Request(request.out())) || !request) return;
        LPWSTR raw_uri = nullptr;
        if (FAILED(request->get_Uri(&raw_uri))) return;
        const std::string uri = to_utf8(take_co_string(raw_uri));
        // The filter only lets our origin through; what follows it is the address.
        std::string_view address = uri;
        if (address.starts_with(page_origin_utf8)) address.remove_prefix(std::string_view(page_origin_utf8).size());

        auto page = resolve_page(address, context_.pages);
        Releaser<ICoreWebView2WebResourceResponse> response;
        if (!page) {
            // Happens only if the table lacks "/index.html", since resolve_page falls back to it
            // for unknown paths.
            environment->CreateWebResourceResponse(nullptr, 404, L"Not Found", L"", response.out());
        } else {
            // The stream holds its own copy of the bytes. It starts with one reference, released
            // below once the response has taken its own.
            IStream* body = ::SHCreateMemStream(reinterpret_cast<const BYTE*>(page->body.data()),
                                                static_cast<UINT>(page->body.size()));
            const std::wstring headers = L"Content-Type: " + to_utf16(page->content_type);
            environment->CreateWebResourceResponse(body, 200, L"OK", headers.c_str(), response.out());
            if (body) body->Release();
        }
        if (response) args->put_Response(response.pointer);
    }

    void receive_call(ICoreWebView2WebMessageReceivedEventArgs* args) {
        LPWSTR raw = nullptr;
        // Anything but a string message is not a call.
        if (FAILED(args->TryGetWebMessageAsString(&raw))) return;
        const std::string text = to_utf8(take_co_string(raw));
        auto call = parse_page_call(text);
        // Text that does not parse as a call is dropped without an answer.
        if (!call) return;
        // The answer may come after this function has returned, so the callback owns the id, which
        // ties the answer to its call. It goes through the outbox because the web view may only be
        // used on the window's thread.
        registry_->call(call->command, std::move(call->args), [this, id = std::move(call->id)](bridge::Answer answer) {
            outbox_.push(answer_item(id, answer));
        });
    }

    static void open_link_outside(ICoreWebView2NewWindowRequestedEventArgs* args) {
        LPWSTR raw = nullptr;
        if (FAILED(args->get_Uri(&raw))) return;
        const std::wstring uri = take_co_string(raw);
        const std::string uri_utf8 = to_utf8(uri);
        // WebView2 asks for a new window for target="_blank" and for Ctrl- or
        // Shift-clicks alike; it does not tell which modifier was held.
        const LinkClick click{.uri = uri_utf8, .primary_button = true, .new_window = true};
        // Leaving Handled unset keeps WebView2's default for new windows.
        if (!hands_to_system(click, page_origin_utf8)) return;
        // Marked as handled without supplying a window, so WebView2 opens none of its own.
        args->put_Handled(TRUE);
        ::ShellExecuteW(nullptr, L"open", uri.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }

    // Runs on the window's thread in reply to deliver_message and sends everything waiting in one
    // script.
    void deliver() {
        auto batch = outbox_.take();
        // The batch has already left the outbox, so items taken before the web view exists are
        // dropped, not kept for later.
        if (!webview_ || batch.empty()) return;
        webview_->ExecuteScript(to_utf16(delivery_script(batch)).c_str(), nullptr);
    }

    void resize_web_view() {
        // WM_SIZE arrives from the moment the window is created, long before the controller does.
        if (!controller_) return;
        RECT bounds;
        ::GetClientRect(window_, &bounds);
        controller_->put_Bounds(bounds);
    }

    // A failed set-up ends the event loop; run() then reports the error.
    void fail(std::string error) {
        // The first error is kept, since later ones are often only its consequences.
        if (!setup_error_) setup_error_ = std::move(error);
        // Posted, not sent, so the window is not torn down while a WebView2 callback is still on
        // the stack. WM_CLOSE then leads through DestroyWindow and WM_DESTROY to the end of the
        // loop.
        if (window_) ::PostMessageW(window_, WM_CLOSE, 0, 0);
    }

    // Being static, it finds its object through the window's user data, stored at WM_NCCREATE.
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
            ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<WebView2Shell*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        // Some messages, such as WM_GETMINMAXINFO, come before WM_NCCREATE, when no object is
        // stored yet.
        if (self == nullptr) return ::DefWindowProcW(window, message, wparam, lparam);
        switch (message) {
            case win::deliver_message:
                self->deliver();
                return 0;
            case WM_SIZE:
                self->resize_web_view();
                return 0;
            case WM_DPICHANGED: {
                // Follow the size the system suggests for the new monitor.
                const auto* suggested = reinterpret_cast<const RECT*>(lparam);
                ::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                               suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
                // The new size brings a WM_SIZE, which resizes the web view too.
                return 0;
            }
            case WM_DESTROY:
                // The outbox is detached first so that it no longer targets a dying window; the
                // controller is closed while its parent still exists.
                self->outbox_.attach(nullptr);
                if (self->controller_) self->controller_->Close();
                ::PostQuitMessage(0);
                return 0;
            default:
                return ::DefWindowProcW(window, message, wparam, lparam);
        }
    }

    ShellOptions options_;
    AppContext context_;
    // Borrowed from build(), never freed here.
    const bridge::Registry* registry_ = nullptr;
    win::PageOutbox outbox_;
    HWND window_ = nullptr;
    // This and the next two pointers each own one COM reference, and stay null until their set-up
    // step succeeds.
    ICoreWebView2Environment* environment_ = nullptr;
    ICoreWebView2Controller* controller_ = nullptr;
    ICoreWebView2* webview_ = nullptr;
    // Empty unless set-up failed; run() turns it into its result.
    std::optional<std::string> setup_error_;
};

}  // namespace

std::unique_ptr<Shell> make_shell(ShellOptions options) { return std::make_unique<WebView2Shell>(options); }

}  // namespace oriel::shell
