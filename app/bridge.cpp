#include "app/bridge.h"

#include <optional>
#include <string_view>
#include <utility>

#include "app/app_scheme.h"
#include "app/assets.h"
#include "app/test_hooks.h"
#include "base/json/parse.h"
#include "base/json/write.h"
#include "base/random.h"

namespace corvessa::app {
namespace {

constexpr char kHandler[] = "corvessa";

// Answers one message of the page; on the event-loop thread.
class ScriptReplySink final : public desktop::ReplySink {
 public:
  ScriptReplySink(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~ScriptReplySink() override {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  ScriptReplySink(const ScriptReplySink&) = delete;
  ScriptReplySink& operator=(const ScriptReplySink&) = delete;

  // As JSON text, which the bridge script parses: WebKit passes an object
  // over with its members in an order of its own, so that two equal answers
  // would not read the same.
  void send(const desktop::Answer& answer) override {
    JSCValue* value = jsc_value_new_string(context_, answer.envelope().c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

struct Bridge {
  ~Bridge() {
    if (view != nullptr) {
      g_object_remove_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
    }
  }

  std::string label;
  // Known only to the bridge script of this view's main frame.
  std::string token;
  std::shared_ptr<desktop::UiThread> ui;
  DispatchFn dispatch;
  FirstScreenFn first_screen;
  // Cleared when the view goes.
  GtkWidget* view = nullptr;
};

struct Call {
  std::string command;
  base::json::Value args;
};

// Whether the message carries the view's token: only the bridge script of
// the view's main frame knows it.
bool carries_token(JSCValue* message, std::string_view token) {
  if (!jsc_value_is_object(message)) return false;
  JSCValue* sent = jsc_value_object_get_property(message, "token");
  bool same = false;
  if (jsc_value_is_string(sent)) {
    char* text = jsc_value_to_string(sent);
    same = text != nullptr && token == text;
    g_free(text);
  }
  g_object_unref(sent);
  return same;
}

// A message of the bridge script as JSON; none for one that cannot be read
// (a lone surrogate, a number JSON cannot hold).
std::optional<base::json::Value> read_message(JSCValue* message) {
  char* json = jsc_value_to_json(message, 0);
  if (json == nullptr) return std::nullopt;
  auto parsed = base::json::parse(json);
  g_free(json);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// The call in a message; none for a message that is no call.
std::optional<Call> call_in(const base::json::Value& message) {
  const base::json::Value* command = message.find("cmd");
  if (command == nullptr || command->as_string() == nullptr) return std::nullopt;
  const base::json::Value* args = message.find("args");
  return Call{*command->as_string(), args != nullptr ? *args : base::json::Object()};
}

bool tells_first_screen(const base::json::Value& message) {
  const base::json::Value* shown = message.find("shown");
  return shown != nullptr && shown->as_bool() != nullptr && *shown->as_bool();
}

bool shows_app_page(GtkWidget* view) {
  if (view == nullptr) return false;
  const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view));
  return uri != nullptr && is_app_page(uri);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
  Bridge& bridge = *static_cast<Bridge*>(data);
  // Another frame or page: left unanswered, as if there were no bridge.
  if (!carries_token(message, bridge.token) || !shows_app_page(bridge.view)) return TRUE;
  const std::optional<base::json::Value> read = read_message(message);
  if (read && tells_first_screen(*read)) {
    if (bridge.first_screen) bridge.first_screen();
    return TRUE;
  }

  desktop::Reply answer(bridge.ui,
                        std::make_unique<ScriptReplySink>(reply, jsc_value_get_context(message)));
  std::optional<Call> call = read ? call_in(*read) : std::nullopt;
  if (!call) {
    answer.answer(desktop::Answer::rejection("messaggio illeggibile"));
    return TRUE;
  }
  desktop::Invoke invoke{
      .command = std::move(call->command),
      .args = std::move(call->args),
      .window = bridge.label,
      .reply = std::move(answer),
  };
  if (!bridge.dispatch(invoke)) {
    invoke.reply.answer(desktop::Answer::rejection("unknown command: " + invoke.command));
  }
  return TRUE;
}

// Every page of ours, as WebKit matches them. Written out: g++ 12 reports a
// false overflow in the concatenation at -O2.
constexpr char kAppPages[] = "app://corvessa/*";
static_assert(std::string_view(kAppPages) == std::string(kAppOrigin) + "/*");

std::string script_source(const Bridge& bridge) {
  return std::string(bridge_script()) + "(" + base::json::write_compact(bridge.label) + ", " +
         base::json::write_compact(bridge.token) + ");";
}

}  // namespace

GtkWidget* new_bridged_view(WebKitWebContext* context, std::string label,
                            std::shared_ptr<desktop::UiThread> ui, DispatchFn dispatch,
                            FirstScreenFn first_screen, WebKitWebView* process_of) {
  auto* bridge = new Bridge{std::move(label), base::uuid_v4(), std::move(ui), std::move(dispatch),
                            std::move(first_screen)};

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const char* const app_pages[] = {kAppPages, nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(script_source(*bridge).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, app_pages, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandler,
                                                                         nullptr);
  // The bridge lives as long as the handler can be called.
  g_signal_connect_data(
      content, "script-message-with-reply-received::corvessa", G_CALLBACK(on_message), bridge,
      [](gpointer data, GClosure*) { delete static_cast<Bridge*>(data); }, G_CONNECT_DEFAULT);

  // Drawn without the GPU: these pages need none, and a GL context costs the
  // web process some 60 MB once a page is drawn, and the first show of each
  // window half a second of compiling shaders where the driver is software.
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
  const gboolean automation = test_hooks::automation() ? TRUE : FALSE;
  // A related view takes its context from the view it shares a process with.
  GtkWidget* view = GTK_WIDGET(
      process_of != nullptr ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", process_of,
                                           "user-content-manager", content, "settings", settings,
                                           "is-controlled-by-automation", automation, nullptr)
                            : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                           "user-content-manager", content, "settings", settings,
                                           "is-controlled-by-automation", automation, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  bridge->view = view;
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&bridge->view));
  return view;
}

}  // namespace corvessa::app
