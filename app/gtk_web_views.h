#pragma once

#include <webkit2/webkit2.h>

#include <map>
#include <span>
#include <vector>

#include "desktop/ports/web_views.h"

namespace corvessa::app {

// The pages of every window. On the event-loop thread only.
class GtkWebViews final : public desktop::WebViews {
 public:
  GtkWebViews() = default;
  ~GtkWebViews() override;
  GtkWebViews(const GtkWebViews&) = delete;
  GtkWebViews& operator=(const GtkWebViews&) = delete;

  // Keeps a reference on `view`.
  void add(WebKitWebView* view);

  // Calls `window.__corvessaEmit` with the batch in every shown page of the
  // application's origin; a page elsewhere gets nothing, a hidden one only
  // the last "navigate", once it shows.
  void emit(std::span<const desktop::WebEvent> events) override;

 private:
  void shown(WebKitWebView* view);

  std::vector<WebKitWebView*> views_;
  std::map<WebKitWebView*, desktop::WebEvent> navigation_waiting_;
};

}  // namespace corvessa::app
