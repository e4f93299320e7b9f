#include "shell/gtk/page_scheme.hpp"

#include "shell/page_request.hpp"

#include <string>

namespace oriel::shell::gtk {

namespace {

// The part of "scheme://authority/path?query" from the path on.
std::string_view address_of(std::string_view uri) {
    auto scheme_end = uri.find("://");
    if (scheme_end == std::string_view::npos) return {};
    auto rest = uri.substr(scheme_end + 3);
    auto path = rest.find_first_of("/?#");
    return path == std::string_view::npos ? std::string_view{} : rest.substr(path);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto& pages = *static_cast<const PageTable*>(data);
    auto page = resolve_page(address_of(webkit_uri_scheme_request_get_uri(request)), pages);
    if (!page) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no stored index.html");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The stored pages live as long as the program: the stream reads them in place.
    GInputStream* stream =
        g_memory_input_stream_new_from_data(page->body.data(), static_cast<gssize>(page->body.size()), nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(page->body.size()));
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    const std::string type(page->content_type);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

}  // namespace

void register_page_scheme(WebKitWebContext* context, const PageTable& pages) {
    const std::string scheme(page_scheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, const_cast<PageTable*>(&pages), nullptr);
    // Secure gives the pages a secure context; CORS-enabled is what makes
    // recent WebKitGTK route top-level navigations and same-origin fetches of
    // a custom scheme through our handler at all.
    auto* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace oriel::shell::gtk
