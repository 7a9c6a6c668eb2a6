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

  void send(const desktop::Answer& answer) override {
    JSCValue* value = jsc_value_new_from_json(context_, answer.envelope().c_str());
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
  // Cleared when the view goes.
  GtkWidget* view = nullptr;
};

struct Call {
  std::string command;
  base::json::Value args;
};

// The call in a message of the bridge script; none for a message that does
// not carry the view's token, or that is no call.
std::optional<Call> read_call(JSCValue* message, std::string_view token) {
  char* json = jsc_value_to_json(message, 0);
  if (json == nullptr) return std::nullopt;
  auto parsed = base::json::parse(json);
  g_free(json);
  if (!parsed) return std::nullopt;
  const base::json::Value* sent_token = parsed->find("token");
  const base::json::Value* command = parsed->find("cmd");
  if (sent_token == nullptr || sent_token->as_string() == nullptr ||
      *sent_token->as_string() != token || command == nullptr || command->as_string() == nullptr) {
    return std::nullopt;
  }
  const base::json::Value* args = parsed->find("args");
  return Call{*command->as_string(), args != nullptr ? *args : base::json::Object()};
}

bool shows_app_page(GtkWidget* view) {
  if (view == nullptr) return false;
  const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view));
  return uri != nullptr && is_app_page(uri);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
  Bridge& bridge = *static_cast<Bridge*>(data);
  std::optional<Call> call = read_call(message, bridge.token);
  // Left unanswered, the caller's promise gets undefined.
  if (!call || !shows_app_page(bridge.view)) return TRUE;

  desktop::Invoke invoke{
      .command = std::move(call->command),
      .args = std::move(call->args),
      .window = bridge.label,
      .reply = desktop::Reply(
          bridge.ui, std::make_unique<ScriptReplySink>(reply, jsc_value_get_context(message))),
  };
  if (!bridge.dispatch(invoke)) {
    invoke.reply.answer(desktop::Answer::rejection("unknown command: " + invoke.command));
  }
  return TRUE;
}

std::string script_source(const Bridge& bridge) {
  return std::string(bridge_script()) + "(" + base::json::write_compact(bridge.label) + ", " +
         base::json::write_compact(bridge.token) + ");";
}

}  // namespace

GtkWidget* new_bridged_view(WebKitWebContext* context, std::string label,
                            std::shared_ptr<desktop::UiThread> ui, DispatchFn dispatch) {
  auto* bridge = new Bridge{std::move(label), base::uuid_v4(), std::move(ui), std::move(dispatch)};

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string pattern = std::string(kAppOrigin) + "/*";
  const char* const app_pages[] = {pattern.c_str(), nullptr};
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

  GtkWidget* view = GTK_WIDGET(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
      "is-controlled-by-automation", test_hooks::automation() ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  bridge->view = view;
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&bridge->view));
  return view;
}

}  // namespace corvessa::app
