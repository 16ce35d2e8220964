/*
 * Connects the `loader` scheme to WebKitGTK. Registration names the callback that receives the
 * requests and sets how WebKit treats the scheme's pages and resources. The other two functions
 * serve a request: one reads its path, the other turns a SchemeResponse into WebKit's own response
 * object, with body stream, status, content type and headers, and finishes the request with it.
 */
#include "shell/webkitgtk/loader_scheme.hpp"

#include "shell/response_header_fields.hpp"
#include "shell/webkitgtk/gobject_ref.hpp"
#include "sys/http/http_status.hpp"

#include <libsoup/soup.h>

namespace quillfrost_hub::shell::webkitgtk {

void register_loader_scheme(WebKitURISchemeRequestCallback handler, gpointer data)
{
    auto* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "loader", handler, data, nullptr);
    auto* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "loader");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "loader");
    // Only `loader` pages may show, embed or link to `loader` resources; the hub's own
    // navigations to the start page are not a page's and still go there.
    webkit_security_manager_register_uri_scheme_as_display_isolated(security, "loader");
}

std::string loader_request_path(WebKitURISchemeRequest* request)
{
    auto const* path = webkit_uri_scheme_request_get_path(request);
    // Null is tested before the first character is read; both cases give "/", which keeps
    // SchemeRequest::path from being empty.
    if (!path || *path == '\0')
        return "/";
    return path;
}

void finish_loader_request(WebKitURISchemeRequest* request, const SchemeResponse& response)
{
    // g_bytes_new copies the body, so the stream can still be read after the caller's response is
    // gone.
    auto bytes = GRef<GBytes>::adopt(g_bytes_new(response.body.data(), response.body.size()));
    auto stream = GRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    auto scheme_response = GRef<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(response.body.size())));
    auto reason = std::string(reason_phrase(response.status));
    webkit_uri_scheme_response_set_status(
        scheme_response.get(), static_cast<guint>(response.status), reason.empty() ? nullptr : reason.c_str());
    webkit_uri_scheme_response_set_content_type(scheme_response.get(), response.content_type.c_str());
    auto headers = GRef<SoupMessageHeaders>::adopt(soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
    for (auto const& [name, value] : response_header_fields(response.headers))
        soup_message_headers_append(headers.get(), name.c_str(), value.c_str());
    // The call takes over the reference to the headers, so release() empties the GRef; with get()
    // the same reference would be dropped twice.
    webkit_uri_scheme_response_set_http_headers(scheme_response.get(), headers.release());
    webkit_uri_scheme_request_finish_with_response(request, scheme_response.get());
}

}
