#include "shell/windows/navigation.hpp"

#include "platform/utf16.hpp"
#include "shell/navigation_policy.hpp"
#include "shell/windows/com_handler.hpp"
#include "shell/windows/page_server.hpp"

#include <shellapi.h>

#include <string>

namespace oriel::shell::windows {

namespace {

NavigationVerdict verdict(const std::wstring& uri, bool user_initiated, bool new_window) {
    const std::string uri_utf8 = platform::windows::to_utf8(uri);
    // WebView2 tells neither the mouse button nor the modifiers held. A new
    // window from a click (target "_blank", Ctrl- or Shift-click alike) counts
    // as a primary click asking for one; a top-level navigation is never
    // handed out, only followed on our origin or cancelled.
    return decide_navigation(
        {.uri = uri_utf8, .primary_button = new_window && user_initiated, .new_window = new_window}, page_origin);
}

HRESULT on_navigation_starting(ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
    LPWSTR raw = nullptr;
    if (FAILED(args->get_Uri(&raw))) return S_OK;
    if (verdict(take_co_string(raw), false, false) != NavigationVerdict::follow) args->put_Cancel(TRUE);
    return S_OK;
}

HRESULT on_new_window_requested(ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
    // Handled with no new window given: WebView2 opens none, whatever follows.
    args->put_Handled(TRUE);
    LPWSTR raw = nullptr;
    if (FAILED(args->get_Uri(&raw))) return S_OK;
    const std::wstring uri = take_co_string(raw);
    BOOL user_initiated = FALSE;
    args->get_IsUserInitiated(&user_initiated);
    if (verdict(uri, user_initiated != FALSE, true) == NavigationVerdict::open_outside) {
        ::ShellExecuteW(nullptr, L"open", uri.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
    return S_OK;
}

}  // namespace

HRESULT install_navigation_policy(ICoreWebView2* web_view) {
    EventRegistrationToken token;
    auto starting = make_handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                 ICoreWebView2NavigationStartingEventArgs*>(
        IID_ICoreWebView2NavigationStartingEventHandler, &on_navigation_starting);
    if (HRESULT added = web_view->add_NavigationStarting(starting.get(), &token); FAILED(added)) return added;
    auto new_window = make_handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                   ICoreWebView2NewWindowRequestedEventArgs*>(
        IID_ICoreWebView2NewWindowRequestedEventHandler, &on_new_window_requested);
    return web_view->add_NewWindowRequested(new_window.get(), &token);
}

}  // namespace oriel::shell::windows
