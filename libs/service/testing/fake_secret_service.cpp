/*
 * Serves a small Secret Service over D-Bus from a thread of its own. The constructor starts that
 * thread and waits until it has connected, registered its objects and taken the bus name, or has
 * failed at one of these. From then on GLib calls the handlers on that thread, and they share
 * `State` with the test's threads under its mutex. An unlock or a creation only hands out a prompt
 * path; the change itself comes when the client calls `Prompt`, and is told by signals. The
 * destructor ends the loop and joins the thread before it frees what the thread used.
 */
#include "service/testing/fake_secret_service.h"

#include <set>
#include <string>
#include <string_view>

namespace corvessa::service::testing {
namespace {

constexpr const char* kName = "org.freedesktop.secrets";
constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kCollectionPath = "/org/freedesktop/secrets/collection/login";
constexpr const char* kPromptPath = "/org/freedesktop/secrets/prompt/p1";

// The order of the interfaces matters, as `serve` picks them by index: 0 the service, 1 the
// collection, 2 the prompt. GDBus turns away calls not declared here, so a method added to
// `on_call` has to be added here too.
constexpr const char* kIntrospection =
    "<node>"
    "<interface name='org.freedesktop.Secret.Service'>"
    "<method name='ReadAlias'><arg type='s' direction='in'/><arg type='o' direction='out'/>"
    "</method>"
    "<method name='Unlock'><arg type='ao' direction='in'/><arg type='ao' direction='out'/>"
    "<arg type='o' direction='out'/></method>"
    "<method name='CreateCollection'><arg type='a{sv}' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='o' direction='out'/><arg type='o' direction='out'/>"
    "</method>"
    "<method name='Lock'><arg type='ao' direction='in'/><arg type='ao' direction='out'/>"
    "<arg type='o' direction='out'/></method>"
    "<signal name='CollectionChanged'><arg type='o'/></signal>"
    "<property name='Collections' type='ao' access='read'/>"
    "</interface>"
    "<interface name='org.freedesktop.Secret.Collection'>"
    "<property name='Locked' type='b' access='read'/>"
    "</interface>"
    "<interface name='org.freedesktop.Secret.Prompt'>"
    "<method name='Prompt'><arg type='s' direction='in'/></method>"
    "<signal name='Completed'><arg type='b'/><arg type='v'/></signal>"
    "</interface>"
    "</node>";

}  // namespace

// The mutex guards the flags and counters, which the bus thread changes while a test reads them.
// `connection` stays null when serving failed, which is how the constructor learns the outcome.
struct FakeSecretService::State {
  Scenario scenario;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GDBusConnection* connection = nullptr;
  GDBusNodeInfo* node = nullptr;
  mutable std::mutex mutex;
  std::condition_variable ready;
  // Set once the attempt to serve is over, whether it worked or not, so that a failure cannot
  // leave the constructor waiting.
  bool serving = false;
  bool collection = false;
  bool locked = false;
  // Unlocking when set, else creating.
  bool unlocking = false;
  int prompts = 0;
  // Calls and property reads, and the connections they came over.
  int calls = 0;
  // Unique bus names. A bus does not reuse them, so a client that connects anew counts again.
  std::set<std::string> callers;
};

namespace {

using State = FakeSecretService::State;

// The result is a floating reference, which the message it is packed into takes over. Without a
// collection the array is empty but still typed.
GVariant* collections(const State& state) {
  GVariantBuilder paths;
  g_variant_builder_init(&paths, G_VARIANT_TYPE("ao"));
  if (state.collection) g_variant_builder_add(&paths, "o", kCollectionPath);
  return g_variant_builder_end(&paths);
}

// As the service announces a collection that changed, before it answers the
// call that changed it.
void announce_change(const State& state) {
  g_dbus_connection_emit_signal(state.connection, nullptr, kServicePath,
                                "org.freedesktop.Secret.Service", "CollectionChanged",
                                g_variant_new("(o)", kCollectionPath), nullptr);
}

// Carries out the scenario's answer; `on_call` holds the mutex. With `kNever` no signal comes and
// the client goes on waiting; a dismissal is signalled but changes nothing.
void complete_prompt(State& state) {
  using Answer = FakeSecretService::Answer;
  if (state.scenario.answer == Answer::kNever) return;
  const bool dismissed = state.scenario.answer == Answer::kDismissed;
  GVariant* result = g_variant_new_string("");
  if (!dismissed) {
    if (state.unlocking) {
      state.locked = false;
    } else {
      state.collection = true;
      state.locked = false;
    }
    // The result's type depends on what was prompted for: an array of paths after an unlock, a
    // single path after a creation.
    result = state.unlocking ? collections(state) : g_variant_new_object_path(kCollectionPath);
    announce_change(state);
  }
  g_dbus_connection_emit_signal(state.connection, nullptr, kPromptPath,
                                "org.freedesktop.Secret.Prompt", "Completed",
                                g_variant_new("(bv)", dismissed, result), nullptr);
}

void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
             GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
  auto& state = *static_cast<State*>(data);
  // Held until the handler returns, so the helpers called below run under it and must not lock
  // again.
  std::unique_lock lock(state.mutex);
  ++state.calls;
  state.callers.insert(sender);
  const std::string_view name(method);
  if (name == "ReadAlias") {
    // The path "/" is the protocol's way of saying that no collection has this alias.
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(o)", state.collection ? kCollectionPath : "/"));
  } else if (name == "Unlock") {
    // Both kinds of prompt share one path, so this flag is what tells `complete_prompt` which
    // change to make.
    state.unlocking = true;
    GVariantBuilder none;
    g_variant_builder_init(&none, G_VARIANT_TYPE("ao"));
    // The empty array says that nothing was unlocked without the prompt. Packing it consumes the
    // builder.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(aoo)", &none, kPromptPath));
  } else if (name == "CreateCollection") {
    state.unlocking = false;
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(oo)", "/", kPromptPath));
  } else if (name == "Lock") {
    // Without a collection there is nothing to lock, and the flag stays false.
    state.locked = state.collection;
    announce_change(state);
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(@aoo)", collections(state), "/"));
  } else if (name == "Prompt") {
    ++state.prompts;
    // Answered before the signal goes out, so the client's call returns ahead of `Completed`.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    complete_prompt(state);
  }
}

GVariant* on_get(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                 const gchar* property, GError**, gpointer data) {
  auto& state = *static_cast<State*>(data);
  std::lock_guard lock(state.mutex);
  ++state.calls;
  state.callers.insert(sender);
  if (std::string_view(property) == "Collections") return collections(state);
  // `Locked` is the one other property declared, so no further name check is needed.
  return g_variant_new_boolean(state.locked);
}

constexpr GDBusInterfaceVTable kVTable = {on_call, on_get, nullptr, {}};

// Succeeds only as the name's primary owner. If another connection holds the name, the bus says so
// at once instead of queueing this one; a call that fails or exceeds 2 seconds counts as not
// owned.
bool take_name(GDBusConnection* connection) {
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", kName, 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (reply == nullptr) return false;
  guint32 code = 0;
  g_variant_get(reply, "(u)", &code);
  g_variant_unref(reply);
  return code == 1;  // primary owner
}

}  // namespace

FakeSecretService::FakeSecretService(Scenario scenario) : state_(std::make_unique<State>()) {
  state_->scenario = scenario;
  state_->collection = scenario.collection;
  state_->locked = scenario.collection;
  state_->context = g_main_context_new();
  state_->loop = g_main_loop_new(state_->context, FALSE);
  state_->node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  thread_ = std::thread([this] { serve(); });
  std::unique_lock lock(state_->mutex);
  state_->ready.wait(lock, [this] { return state_->serving; });
  started_ = state_->connection != nullptr;
}

void FakeSecretService::serve() {
  State& state = *state_;
  // Has to come before the objects are registered, because GDBus runs their handlers in the
  // context that is the thread's default at that moment. It also makes this thread the context's
  // owner, so a quit sent early is queued for the loop.
  g_main_context_push_thread_default(state.context);
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  // A private connection rather than the process's shared one, so that the destructor can close it
  // without cutting off other users of the session bus.
  GDBusConnection* connection =
      address == nullptr
          ? nullptr
          : g_dbus_connection_new_for_address_sync(
                address,
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
  g_free(address);
  bool registered = connection != nullptr && state.node != nullptr;
  if (registered) {
    const std::pair<const char*, int> objects[] = {
        {kServicePath, 0}, {kCollectionPath, 1}, {kPromptPath, 2}};
    for (const auto& [path, interface] : objects) {
      registered = registered && g_dbus_connection_register_object(
                                     connection, path, state.node->interfaces[interface], &kVTable,
                                     &state, nullptr, nullptr) != 0;
    }
    // The name comes last, so that a client that finds it also finds the objects. One failure
    // skips the remaining steps.
    registered = registered && take_name(connection);
  }
  {
    std::lock_guard lock(state.mutex);
    if (registered) {
      state.connection = connection;
    } else if (connection != nullptr) {
      g_object_unref(connection);
    }
    state.serving = true;
  }
  state.ready.notify_all();
  if (registered) g_main_loop_run(state.loop);
  g_main_context_pop_thread_default(state.context);
}

FakeSecretService::~FakeSecretService() {
  // Run inside the loop, so that a quit cannot come before the loop starts.
  g_main_context_invoke(
      state_->context,
      [](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      state_->loop);
  // The loop and the handlers use `State`, so nothing in it may be freed before the thread has
  // ended.
  thread_.join();
  if (state_->connection != nullptr) {
    // Closing makes the bus release the name, so a later fake can take it.
    g_dbus_connection_close_sync(state_->connection, nullptr, nullptr);
    g_object_unref(state_->connection);
  }
  if (state_->node != nullptr) g_dbus_node_info_unref(state_->node);
  g_main_loop_unref(state_->loop);
  g_main_context_unref(state_->context);
}

int FakeSecretService::prompts() const {
  std::lock_guard lock(state_->mutex);
  return state_->prompts;
}

int FakeSecretService::calls() const {
  std::lock_guard lock(state_->mutex);
  return state_->calls;
}

std::size_t FakeSecretService::callers() const {
  std::lock_guard lock(state_->mutex);
  return state_->callers.size();
}

}  // namespace corvessa::service::testing
