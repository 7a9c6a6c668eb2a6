#include "app/gtk_web_views.h"

#include <string>
#include <vector>

#include "app/app_scheme.h"
#include "base/json/write.h"

namespace corvessa::app {

GtkWebViews::~GtkWebViews() {
  for (WebKitWebView* view : views_) g_object_unref(view);
}

void GtkWebViews::add(WebKitWebView* view) {
  views_.push_back(WEBKIT_WEB_VIEW(g_object_ref(view)));
}

void GtkWebViews::emit(std::span<const desktop::WebEvent> events) {
  std::vector<WebKitWebView*> shown;
  for (WebKitWebView* view : views_) {
    const char* uri = webkit_web_view_get_uri(view);
    // A hidden page catches up when shown, so a burst costs it nothing.
    if (uri != nullptr && is_app_page(uri) && gtk_widget_is_visible(GTK_WIDGET(view))) {
      shown.push_back(view);
    }
  }
  if (shown.empty()) return;
  base::json::Array batch;
  batch.reserve(events.size());
  for (const desktop::WebEvent& event : events) {
    batch.emplace_back(base::json::Object{{"name", event.name}, {"payload", event.payload}});
  }
  // JSON text is a JavaScript expression.
  const std::string script = "window.__corvessaEmit(" + base::json::write_compact(batch) + ")";
  for (WebKitWebView* view : shown) {
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

}  // namespace corvessa::app
