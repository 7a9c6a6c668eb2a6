/*
 * Delivers batches of events to the application's own pages by running a script in each shown web
 * view. A view that is hidden, or is on another address, gets no script; the latest navigation is
 * kept for it and sent when it is next mapped, if it then shows an application page. Both paths
 * end in the same `send`.
 */
#include "app/gtk_web_views.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app_scheme.h"
#include "base/json/write.h"

namespace corvessa::app {
namespace {

constexpr std::string_view kNavigate = "navigate";

// The URI is null until something is loaded. Visibility takes in the parents, so a view inside a
// hidden window counts as hidden.
bool is_shown_app_page(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri != nullptr && is_app_page(uri) && gtk_widget_is_visible(GTK_WIDGET(view));
}

// One script carries the whole batch, in order, as an array of objects with a name and a payload.
// No callback is given, so a script's failure is not reported here.
void send(WebKitWebView* view, std::span<const desktop::WebEvent> events) {
  base::json::Array batch;
  batch.reserve(events.size());
  for (const desktop::WebEvent& event : events) {
    batch.emplace_back(base::json::Object{{"name", event.name}, {"payload", event.payload}});
  }
  // JSON text is a JavaScript expression.
  const std::string script = "window.__corvessaEmit(" + base::json::write_compact(batch) + ")";
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

// A view may outlive this object through other references, so its "map" handler, which holds a
// bare pointer to this, goes before the reference does.
GtkWebViews::~GtkWebViews() {
  for (WebKitWebView* view : views_) {
    g_signal_handlers_disconnect_by_data(view, this);
    g_object_unref(view);
  }
}

void GtkWebViews::add(WebKitWebView* view) {
  views_.push_back(WEBKIT_WEB_VIEW(g_object_ref(view)));
  g_signal_connect(view, "map", G_CALLBACK(+[](GtkWidget* widget, gpointer self) {
                     static_cast<GtkWebViews*>(self)->shown(WEBKIT_WEB_VIEW(widget));
                   }),
                   this);
}

void GtkWebViews::emit(std::span<const desktop::WebEvent> events) {
  for (WebKitWebView* view : views_) {
    if (is_shown_app_page(view)) {
      send(view, events);
      continue;
    }
    // A hidden page catches up when shown, so a burst costs it nothing; only
    // the screen it was asked for is not in the state it reloads.
    for (const desktop::WebEvent& event : events) {
      // A copy, as the span belongs to the caller. A later navigation replaces an earlier one:
      // after two, only the second is sent.
      if (event.name == kNavigate) navigation_waiting_[view] = event;
    }
  }
}

void GtkWebViews::shown(WebKitWebView* view) {
  auto it = navigation_waiting_.find(view);
  if (it == navigation_waiting_.end()) return;
  // Taken out before sending, so that it goes out at most once; it is dropped if the view is not
  // on an application page by now.
  const desktop::WebEvent navigation = std::move(it->second);
  navigation_waiting_.erase(it);
  if (is_shown_app_page(view)) send(view, {&navigation, 1});
}

}  // namespace corvessa::app
