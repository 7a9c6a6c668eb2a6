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

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "app", serve, nullptr, nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), std::string(app_config::kMainTitle).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), app_config::kMainWidth, app_config::kMainHeight);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://corvessa/");
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(context);
  return 0;
}
