#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_scheme.h"
#include "app/bench/report.h"
#include "app/shell.h"
#include "app/testing/gtk_loop.h"
#include "app/testing/test_shell.h"
#include "app/web_context.h"

// A synchronous command's round trip from the main window's page through the
// bridge and the dispatcher, against a bare script message answered at once
// by a handler of a second view.
namespace corvessa::app::bench {
namespace {

using testing::call_js;

constexpr int kCalls = 2000;
constexpr int kWarmUp = 200;
constexpr int kRounds = 5;
constexpr double kLimit = 2.0;
constexpr char kBareHandler[] = "bare";

gboolean answer_at_once(WebKitUserContentManager*, JSCValue* message,
                        WebKitScriptMessageReply* reply, gpointer) {
  JSCValue* value = jsc_value_new_null(jsc_value_get_context(message));
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  return TRUE;
}

// The application's page in a window of its own, whose only native part is
// the bare handler.
class BareWindow {
 public:
  BareWindow() : context_(new_web_context(std::nullopt)) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kBareHandler,
                                                                           nullptr);
    const std::string signal = std::string("script-message-with-reply-received::") + kBareHandler;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(answer_at_once), nullptr);
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                         "user-content-manager", content, nullptr));
    g_object_unref(content);
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    const WindowSpec spec = main_window_spec();
    gtk_window_set_default_size(GTK_WINDOW(window_), spec.width, spec.height);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);
    testing::LoadWatch loaded(view_);
    webkit_web_view_load_uri(view_, std::string(kStartPage).c_str());
    loaded.wait();
  }
  ~BareWindow() {
    gtk_widget_destroy(window_);
    g_object_unref(context_);
  }
  BareWindow(const BareWindow&) = delete;
  BareWindow& operator=(const BareWindow&) = delete;

  WebKitWebView* view() const { return view_; }

 private:
  WebKitWebContext* context_;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
};

// The body of an async function that makes `call` `calls` times one after the
// other and gives the milliseconds per call. The command answers an error
// until its body is written; a rejection ends a call as an answer does.
constexpr char kTimedLoop[] = R"(
  const run = async (times) => {
    for (let i = 0; i < times; ++i) {
      try { await call(); } catch (error) {}
    }
  };
  await run(warmUp);
  const start = performance.now();
  await run(calls);
  return (performance.now() - start) / calls;)";

std::string timed_loop(std::string_view call) {
  return "const call = () => " + std::string(call) + ", calls = " + std::to_string(kCalls) +
         ", warmUp = " + std::to_string(kWarmUp) + ";" + kTimedLoop;
}

std::optional<double> ms_per_call(WebKitWebView* view, const std::string& body) {
  const std::string result = call_js(view, body, std::chrono::minutes(2));
  char* end = nullptr;
  const double ms = std::strtod(result.c_str(), &end);
  if (end == result.c_str()) {
    std::fprintf(stderr, "timed loop failed: %s\n", result.c_str());
    return std::nullopt;
  }
  return ms;
}

void BM_InvokeRoundTrip(benchmark::State& state) {
  if (g_getenv("DISPLAY") == nullptr) {
    state.SkipWithError("no X display: run under xvfb-run");
    return;
  }
  testing::TestShell shell;
  WebKitWebView* main_view = shell.open_main();
  BareWindow bare;
  const std::string invoke = timed_loop(R"(window.__CORVESSA__.invoke("status", {}))");
  const std::string post = timed_loop(std::string("window.webkit.messageHandlers.") + kBareHandler +
                                      R"(.postMessage({ token: "0", cmd: "status", args: {} }))");

  std::vector<double> invoke_ms;
  std::vector<double> bare_ms;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      // Alternate which one goes first, so that neither always follows the other.
      std::optional<double> command;
      std::optional<double> message;
      if (round % 2 == 0) {
        command = ms_per_call(main_view, invoke);
        message = ms_per_call(bare.view(), post);
      } else {
        message = ms_per_call(bare.view(), post);
        command = ms_per_call(main_view, invoke);
      }
      if (!command || !message) {
        state.SkipWithError("a timed loop failed");
        return;
      }
      invoke_ms.push_back(*command);
      bare_ms.push_back(*message);
    }
  }

  const double command = median(invoke_ms);
  const double message = median(bare_ms);
  const double ratio = command / message;
  state.counters["invoke_us"] = command * 1000;
  state.counters["bare_us"] = message * 1000;
  state.counters["ratio"] = ratio;
  std::printf(
      "round trip per call, median of %d runs of %d: invoke(\"status\") %.1f us, bare "
      "script message %.1f us\n",
      kRounds, kCalls, command * 1000, message * 1000);
  state.counters["holds"] = print_verdict("invoke round trip vs bare message", ratio, kLimit, "x");
}
BENCHMARK(BM_InvokeRoundTrip)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace corvessa::app::bench
