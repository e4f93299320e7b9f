#include "shell/windows/page_server.hpp"

#include "platform/utf16.hpp"
#include "shell/page_request.hpp"
#include "shell/windows/com_handler.hpp"

#include <shlwapi.h>

#include <string>

namespace oriel::shell::windows {

namespace {

using platform::windows::to_utf16;
using platform::windows::to_utf8;

void serve(ICoreWebView2Environment* environment, ICoreWebView2WebResourceRequestedEventArgs* args, PageTable pages) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    LPWSTR raw_uri = nullptr;
    if (FAILED(args->get_Request(request.put())) || !request || FAILED(request->get_Uri(&raw_uri))) return;
    const std::string uri = to_utf8(take_co_string(raw_uri));
    // The filter only lets our origin through; what follows it is the address.
    std::string_view address = uri;
    if (address.starts_with(page_origin)) address.remove_prefix(page_origin.size());

    ComPtr<ICoreWebView2WebResourceResponse> response;
    if (auto page = resolve_page(address, pages)) {
        // The stored pages live as long as the program, but the stream copies
        // them: SHCreateMemStream has no borrowing form.
        auto body = ComPtr<IStream>::adopt(::SHCreateMemStream(reinterpret_cast<const BYTE*>(page->body.data()),
                                                               static_cast<UINT>(page->body.size())));
        const std::wstring headers = L"Content-Type: " + to_utf16(page->content_type);
        environment->CreateWebResourceResponse(body.get(), 200, L"OK", headers.c_str(), response.put());
    } else {
        environment->CreateWebResourceResponse(nullptr, 404, L"Not Found", L"", response.put());
    }
    if (response) args->put_Response(response.get());
}

}  // namespace

HRESULT serve_pages(ICoreWebView2* web_view, ICoreWebView2Environment* environment, PageTable pages) {
    const std::wstring filter = std::wstring(page_origin_wide) + L"/*";
    if (HRESULT added = web_view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
        FAILED(added)) {
        return added;
    }
    // The handler holds the environment for as long as the web view keeps it.
    auto handler = make_handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                ICoreWebView2WebResourceRequestedEventArgs*>(
        IID_ICoreWebView2WebResourceRequestedEventHandler,
        [environment = ComPtr(environment), pages](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            serve(environment.get(), args, pages);
            return S_OK;
        });
    EventRegistrationToken token;
    return web_view->add_WebResourceRequested(handler.get(), &token);
}

}  // namespace oriel::shell::windows
