/*
 * Answers WebKit's requests for app: URIs from the embedded bundle. Once register_app_scheme has
 * installed serve on a context, serve looks the path up and hands finish an asset or none; finish
 * sends the bytes with their type and policy, or an empty 404.
 */
#include "app/app_scheme.h"

#include <optional>
#include <string>

#include "app/assets.h"
#include "desktop/start/app_config.h"

namespace corvessa::app {
namespace {

constexpr char kScheme[] = "app";

void finish(WebKitURISchemeRequest* request, const std::optional<Asset>& asset) {
  const std::string_view bytes = asset ? asset->bytes : std::string_view();
  // The bundle is static data: the stream borrows it.
  GInputStream* stream = g_memory_input_stream_new_from_data(bytes.data(), bytes.size(), nullptr);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes.size()));
  if (asset) {
    const std::string mime_type(asset->mime_type);
    webkit_uri_scheme_response_set_content_type(response, mime_type.c_str());
    // The headers replace those WebKit would make, the type's included.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", mime_type.c_str());
    soup_message_headers_append(headers, "Content-Security-Policy",
                                std::string(desktop::app_config::kContentSecurityPolicy).c_str());
    // The response takes ownership of the headers, so they are not released here.
    webkit_uri_scheme_response_set_http_headers(response, headers);
  } else {
    webkit_uri_scheme_response_set_status(response, 404, "Not Found");
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  finish(request,
         uri != nullptr && path != nullptr && is_app_page(uri) ? find_asset(path) : std::nullopt);
}

}  // namespace

bool is_app_page(std::string_view uri) {
  return uri.starts_with(kAppOrigin) && uri.substr(kAppOrigin.size()).starts_with('/');
}

void register_app_scheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, kScheme, serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

}  // namespace corvessa::app
