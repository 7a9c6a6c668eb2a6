#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/testing/patience.h"

namespace corvessa::app::testing {

using namespace std::chrono_literals;

// Turns the calling thread's main context (the default one unless the thread
// pushed its own) until `done` holds or `timeout` passes; whether it held.
inline bool run_until(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = base::testing::patience()) {
  GMainContext* context = g_main_context_ref_thread_default();
  auto attach = [context](GSource* source, GSourceFunc callback, gpointer data) {
    g_source_set_callback(source, callback, data, nullptr);
    g_source_attach(source, context);
    return source;
  };
  bool expired = false;
  GSource* timer = attach(
      g_timeout_source_new(static_cast<guint>(timeout.count())),
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &expired);
  // Wakes the loop now and then for conditions that change outside it.
  GSource* tick = attach(
      g_timeout_source_new(20), [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && !expired) g_main_context_iteration(context, TRUE);
  for (GSource* source : {tick, timer}) {
    g_source_destroy(source);
    g_source_unref(source);
  }
  g_main_context_unref(context);
  return done();
}

// Turns the loop for `duration`, for things that must not happen.
inline void run_for(std::chrono::milliseconds duration) {
  run_until([] { return false; }, duration);
}

// A registered application for windows to join, as the program's own is
// once it starts; registering it initialises GTK.
inline GtkApplication* test_application() {
  static GtkApplication* application = [] {
    GtkApplication* created =
        gtk_application_new("it.corvessa.desktop.test", G_APPLICATION_NON_UNIQUE);
    g_application_register(G_APPLICATION(created), nullptr, nullptr);
    return created;
  }();
  return application;
}

// Sees the loads of a view finish.
class LoadWatch {
 public:
  explicit LoadWatch(WebKitWebView* view) : view_(view) {
    handler_ = g_signal_connect(
        view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
          if (event == WEBKIT_LOAD_FINISHED) {
            ++static_cast<LoadWatch*>(self)->finished_;
          }
        }),
        this);
  }
  ~LoadWatch() { g_signal_handler_disconnect(view_, handler_); }
  LoadWatch(const LoadWatch&) = delete;
  LoadWatch& operator=(const LoadWatch&) = delete;

  // Waits for a load to finish, unless one did since the watch began.
  bool wait() {
    return run_until([&] { return finished_ > 0; });
  }

 private:
  WebKitWebView* view_;
  gulong handler_ = 0;
  int finished_ = 0;
};

// Runs `body` as the body of an async function in the page's main frame and
// gives its result as JSON ("undefined" for none), or "error: " and the
// message when it throws or the call does not finish.
inline std::string call_js(WebKitWebView* view, std::string_view body,
                           std::chrono::milliseconds timeout = base::testing::patience()) {
  struct Outcome {
    bool done = false;
    std::string text;
  };
  // Shared with the callback, which may come after the wait gave up.
  auto outcome = std::make_shared<Outcome>();
  webkit_web_view_call_async_javascript_function(
      view, std::string(body).c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<Outcome>> box(static_cast<std::shared_ptr<Outcome>*>(data));
        Outcome& out = **box;
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (value == nullptr) {
          out.text = std::string("error: ") + error->message;
          g_error_free(error);
        } else {
          char* json = jsc_value_to_json(value, 0);
          out.text = json != nullptr ? json : "undefined";
          g_free(json);
          g_object_unref(value);
        }
        out.done = true;
      },
      new std::shared_ptr<Outcome>(outcome));
  if (!run_until([&] { return outcome->done; }, timeout)) return "error: no answer in time";
  return outcome->text;
}

}  // namespace corvessa::app::testing
