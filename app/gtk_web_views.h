#pragma once

#include <webkit2/webkit2.h>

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
  // application's origin; a page elsewhere or hidden gets nothing.
  void emit(std::span<const desktop::WebEvent> events) override;

 private:
  std::vector<WebKitWebView*> views_;
};

}  // namespace corvessa::app
