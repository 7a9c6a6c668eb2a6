// The yardstick of the start-up benchmark: the least a GTK and WebKit program
// does to show the application's page from a custom scheme.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "app/assets.h"
#include "desktop/start/app_config.h"

namespace {

namespace app_config = corvessa::desktop::app_config;

void serve(WebKitURISchemeRequest* request, gpointer) {
  const auto asset = corvessa::app::find_asset(webkit_uri_scheme_request_get_path(request));
  if (!asset) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream =
      g_memory_input_stream_new_from_data(asset->bytes.data(), asset->bytes.size(), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(asset->bytes.size()),
                                   std::string(asset->mime_type).c_str());
  g_object_unref(stream);
}

// The page shows nothing until it knows the program's settings; these are a
// fresh home's, and every other call fails, so it shows the first setup screen
// as the program does on its first start.
constexpr char kBridge[] = R"(
  window.__CORVESSA__ = {
    label: 'main',
    invoke: (cmd) => cmd === 'app_info'
        ? Promise.resolve({version: '0', language: 'system', server_url: null, email: null,
            local_root: null, last_server_url: null, links: {}, theme: 'system',
            welcome_shown: false, wiped: false, os: 'linux', tray_available: true})
        : Promise.reject({kind: 'internal'}),
    listen: () => () => {},
  };)";

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "app", serve, nullptr, nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), std::string(app_config::kMainTitle).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), app_config::kMainWidth, app_config::kMainHeight);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* bridge =
      webkit_user_script_new(kBridge, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  g_object_unref(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://corvessa/");
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(context);
  return 0;
}
