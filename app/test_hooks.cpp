/*
 * Turns environment variables into test-only behaviour: plain HTTP for the sign-in client and
 * WebDriver control of a web context. Both pass through switched_on, which is constantly false
 * unless CORVESSA_TEST_HOOKS is defined at compile time. For automation, a context signal
 * announces each session, and that session's own signal then asks for the page to drive.
 */
#include "app/test_hooks.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "desktop/start/app_config.h"
#include "service/signin/client_options.h"

namespace corvessa::app::test_hooks {
namespace {

bool switched_on([[maybe_unused]] const char* name) {
#ifdef CORVESSA_TEST_HOOKS
  const char* value = std::getenv(name);
  // Exactly "1" switches a hook on; unset, empty or "true" leave it off.
  return value != nullptr && std::string_view(value) == "1";
#else
  return false;
#endif
}

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  return (*static_cast<std::function<WebKitWebView*()>*>(data))();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(desktop::app_config::kMainTitle).c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The session only borrows data: the function belongs to the context's handler, which deletes it
  // when its closure goes.
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

}  // namespace

void apply_loopback_http() {
  if (switched_on("CORVESSA_LOOPBACK_HTTP")) service::signin::set_loopback_http_allowed(true);
}

bool automation() { return switched_on("CORVESSA_AUTOMATION"); }

void allow_automation(WebKitWebContext* context, std::function<WebKitWebView*()> main_view) {
  if (!automation()) return;
  webkit_web_context_set_automation_allowed(context, TRUE);
  // Lives as long as the context.
  auto* view = new std::function<WebKitWebView*()>(std::move(main_view));
  g_signal_connect_data(
      context, "automation-started", G_CALLBACK(on_automation_started), view,
      [](gpointer data, GClosure*) { delete static_cast<std::function<WebKitWebView*()>*>(data); },
      G_CONNECT_DEFAULT);
}

}  // namespace corvessa::app::test_hooks
