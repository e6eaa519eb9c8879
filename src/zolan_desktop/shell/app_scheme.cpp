#include "shell/app_scheme.hpp"

#include "common/log.hpp"
#include "shell/assets.hpp"
#include "shell/navigation.hpp"

#include <webkit2/webkit2.h>

namespace varnoth::shell {
namespace {

constexpr std::string_view kSchemeLogTarget = "zolan_desktop::shell";

// Text types say their encoding; the rest go as the table names them.
std::string header_content_type(const std::string& type) {
    if (type == "text/html" || type == "text/javascript" || type == "text/css") return type + "; charset=utf-8";
    return type;
}

void finish_not_found(WebKitURISchemeRequest* request, const char* uri) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s is not part of the application", uri);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto& assets = *static_cast<const AssetTable*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (!is_app_url(uri)) {
        finish_not_found(request, uri);
        return;
    }
    AssetResponse answer;
    try {
        answer = assets.answer(webkit_uri_scheme_request_get_path(request));
    } catch (const std::exception& e) {
        log::error(kSchemeLogTarget, std::string("cannot serve ") + uri + ": " + e.what());
        finish_not_found(request, uri);
        return;
    }

    // The size has to be read before the next line moves the body away.
    const auto size = static_cast<gint64>(answer.body.size());
    // WebKit may read the stream after this handler has returned, so the bytes live on the heap
    // and are deleted with the last reference to the GBytes.
    auto* body = new std::string(std::move(answer.body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);

    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    g_object_unref(stream);
    const std::string content_type = header_content_type(answer.content_type);
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    // The header map replaces WebKit's own, so it must name the type itself: with nosniff and no
    // Content-Type header every classic script would be refused.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, const AssetTable& assets) {
    // The context keeps a bare pointer and gets no destroy callback, so the table must outlive it.
    // The handler reads it back as const.
    webkit_web_context_register_uri_scheme(context, "app", on_app_request, const_cast<AssetTable*>(&assets), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
}

}  // namespace varnoth::shell
