#include "service/signin/secret_service.h"

#include <gio/gio.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "service/signin/session_bus.h"

namespace corvessa::service::signin {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kBusName = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
constexpr const char* kSecrets = "org.freedesktop.secrets";
constexpr const char* kSecretsPath = "/org/freedesktop/secrets";
constexpr const char* kServiceInterface = "org.freedesktop.Secret.Service";
constexpr const char* kCollectionInterface = "org.freedesktop.Secret.Collection";
constexpr const char* kPromptInterface = "org.freedesktop.Secret.Prompt";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr int kBusQueryMs = 2000;
constexpr int kSecretCallMs = 5000;
constexpr auto kSlice = std::chrono::milliseconds(500);

struct Unref {
  void operator()(GMainContext* c) const { g_main_context_unref(c); }
  void operator()(GError* e) const { g_error_free(e); }
};

// The property's value, or none on a D-Bus error.
VariantPtr property(const SessionBus& bus, const char* path, const char* interface,
                    const char* name) {
  VariantPtr reply = bus.call(kSecrets, path, kProperties, "Get",
                              g_variant_new("(ss)", interface, name), "(v)", kSecretCallMs);
  if (!reply) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(reply.get(), "(v)", &value);
  return VariantPtr(value);
}

struct NoCollection {};
struct BusFailure {};
using Collection = std::variant<std::string, NoCollection, BusFailure>;

// The collection the alias "default" names, when the service lists it.
Collection default_collection(const SessionBus& bus) {
  VariantPtr alias = bus.call(kSecrets, kSecretsPath, kServiceInterface, "ReadAlias",
                              g_variant_new("(s)", "default"), "(o)", kSecretCallMs);
  if (!alias) return BusFailure{};
  const gchar* path = nullptr;
  g_variant_get(alias.get(), "(&o)", &path);
  if (std::string_view(path) == "/") return NoCollection{};
  VariantPtr collections = property(bus, kSecretsPath, kServiceInterface, "Collections");
  if (!collections || !g_variant_is_of_type(collections.get(), G_VARIANT_TYPE("ao"))) {
    return BusFailure{};
  }
  const gsize n = g_variant_n_children(collections.get());
  for (gsize i = 0; i < n; ++i) {
    const gchar* listed = nullptr;
    g_variant_get_child(collections.get(), i, "&o", &listed);
    if (std::string_view(listed) == path) return std::string(path);
  }
  return NoCollection{};
}

// Whether no Secret Service runs on the bus and none can be started; a bus
// that cannot be queried does not count as missing.
bool missing_on(const SessionBus& bus) {
  VariantPtr owned = bus.call(kBusName, kBusPath, kBusName, "NameHasOwner",
                              g_variant_new("(s)", kSecrets), "(b)", kBusQueryMs);
  if (owned) {
    gboolean has_owner = FALSE;
    g_variant_get(owned.get(), "(b)", &has_owner);
    if (has_owner) return false;
  }
  VariantPtr activatable =
      bus.call(kBusName, kBusPath, kBusName, "ListActivatableNames", nullptr, "(as)", kBusQueryMs);
  if (!owned || !activatable) return false;
  GVariant* names = g_variant_get_child_value(activatable.get(), 0);
  bool listed = false;
  const gsize n = g_variant_n_children(names);
  for (gsize i = 0; i < n && !listed; ++i) {
    const gchar* name = nullptr;
    g_variant_get_child(names, i, "&s", &name);
    listed = std::string_view(name) == kSecrets;
  }
  g_variant_unref(names);
  return !listed;
}

SecretState state_on(const SessionBus& bus) {
  if (missing_on(bus)) return SecretState::kNoService;
  Collection collection = default_collection(bus);
  if (std::holds_alternative<BusFailure>(collection)) return SecretState::kUnknown;
  if (std::holds_alternative<NoCollection>(collection)) return SecretState::kNoCollection;
  VariantPtr locked =
      property(bus, std::get<std::string>(collection).c_str(), kCollectionInterface, "Locked");
  if (!locked || !g_variant_is_of_type(locked.get(), G_VARIANT_TYPE_BOOLEAN)) {
    return SecretState::kUnknown;
  }
  return g_variant_get_boolean(locked.get()) ? SecretState::kLocked : SecretState::kOk;
}

// The state as last read, over one connection kept for the readings. The
// service announces its changes (a collection made, removed, locked or
// unlocked) and the bus a new owner of the service's name; until news comes,
// or a reading grows old, the last one stands. The service announces before
// it answers the call that made the change, and the bus passes messages on in
// order, so one round trip to the bus brings in all news a caller can know of.
class StateReader {
 public:
  static StateReader& instance() {
    // Never destroyed: the connection's thread may still mark news at exit.
    static auto* reader = new StateReader;
    return *reader;
  }

  SecretState read() {
    std::lock_guard lock(mutex_);
    if (!connected()) return SecretState::kNoService;
    if (watching_ && last_ && Clock::now() < read_at_ + kTrustedFor && !news_.load()) {
      (void)bus_->call(kBusName, kBusPath, kBusName, "GetId", nullptr, "(s)", kBusQueryMs);
      if (!news_.load()) return *last_;
    }
    // Cleared first: news during the reading calls for the next one.
    news_.store(false);
    const SecretState state = state_on(*bus_);
    // A failed reading is tried again next time.
    last_ = state != SecretState::kUnknown ? std::optional(state) : std::nullopt;
    read_at_ = Clock::now();
    return state;
  }

  void forget() { news_.store(true); }

 private:
  // A reading stands this long at most, for a service that announces nothing.
  static constexpr auto kTrustedFor = std::chrono::seconds(60);

  // A connection to the session bus of the moment, which hears the news.
  bool connected() {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    const std::string now = address != nullptr ? address : "";
    g_free(address);
    if (bus_ && now == address_ && !g_dbus_connection_is_closed(bus_->get())) return true;
    bus_.reset();
    last_.reset();
    watching_ = false;
    address_ = now;
    if (now.empty()) return false;
    std::optional<SessionBus> opened = SessionBus::open();
    if (!opened) return false;
    bus_.emplace(std::move(*opened));
    g_dbus_connection_add_filter(bus_->get(), on_message, &news_, nullptr);
    // Without the news no reading can stand.
    watching_ = true;
    for (const char* rule :
         {"type='signal',sender='org.freedesktop.secrets'",
          "type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged',"
          "arg0='org.freedesktop.secrets'"}) {
      watching_ = watching_ && bus_->call(kBusName, kBusPath, kBusName, "AddMatch",
                                          g_variant_new("(s)", rule), nullptr, kBusQueryMs);
    }
    return true;
  }

  // On the connection's own thread, for every message that comes in: the
  // signals the rules let through are news, beside the bus's greeting.
  static GDBusMessage* on_message(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                                  gpointer news) {
    if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_SIGNAL) {
      const std::string_view member = g_dbus_message_get_member(message);
      if (member != "NameAcquired" && member != "NameLost") {
        static_cast<std::atomic<bool>*>(news)->store(true);
      }
    }
    return message;
  }

  std::mutex mutex_;
  std::string address_;
  std::optional<SessionBus> bus_;
  // The bus passes the news on.
  bool watching_ = false;
  std::atomic<bool> news_{false};
  std::optional<SecretState> last_;
  Clock::time_point read_at_;
};

// The prompt's dismissed flag, shared with the signal handler.
struct Answer {
  std::mutex mutex;
  std::optional<bool> dismissed;
};

void on_completed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                  GVariant* parameters, gpointer data) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bv)"))) return;
  gboolean dismissed = FALSE;
  g_variant_get_child(parameters, 0, "b", &dismissed);
  auto* answer = static_cast<Answer*>(data);
  std::lock_guard lock(answer->mutex);
  answer->dismissed = dismissed != FALSE;
}

gboolean on_slice_end(gpointer data) {
  *static_cast<bool*>(data) = true;
  return G_SOURCE_REMOVE;
}

// Lets `context` dispatch what arrives for at most one slice, or until the
// answer is in.
void process_slice(GMainContext* context, Answer& answer) {
  bool ended = false;
  GSource* timer = g_timeout_source_new(static_cast<guint>(kSlice.count()));
  g_source_set_callback(timer, on_slice_end, &ended, nullptr);
  g_source_attach(timer, context);
  while (!ended) {
    g_main_context_iteration(context, TRUE);
    std::lock_guard lock(answer.mutex);
    if (answer.dismissed) break;
  }
  g_source_destroy(timer);
  g_source_unref(timer);
}

// Shows the prompt at `prompt_path` and waits for its "Completed" signal.
SecretFixOutcome run_prompt(GMainContext* context, const SessionBus& bus,
                            const std::string& prompt_path, std::chrono::milliseconds deadline) {
  Answer answer;
  // Subscribed before the prompt is shown, so that a fast answer is not
  // missed; the handler runs in `context`, inside the slices below.
  const guint subscription = g_dbus_connection_signal_subscribe(
      bus.get(), nullptr, kPromptInterface, "Completed", prompt_path.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, on_completed, &answer, nullptr);
  if (subscription == 0) return SecretFixOutcome::kFailed;

  SecretFixOutcome outcome = SecretFixOutcome::kFailed;
  VariantPtr shown = bus.call(kSecrets, prompt_path.c_str(), kPromptInterface, "Prompt",
                              g_variant_new("(s)", ""), nullptr, kSecretCallMs);
  if (shown) {
    const Clock::time_point until = Clock::now() + deadline;
    for (;;) {
      if (Clock::now() >= until) {
        outcome = SecretFixOutcome::kTimedOut;
        break;
      }
      {
        std::lock_guard lock(answer.mutex);
        if (answer.dismissed) {
          outcome = *answer.dismissed ? SecretFixOutcome::kDismissed : SecretFixOutcome::kDone;
          break;
        }
      }
      process_slice(context, answer);
    }
  }
  g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
  return outcome;
}

SecretFixOutcome fix_on(GMainContext* context, bool unlock, std::chrono::milliseconds deadline) {
  std::optional<SessionBus> bus = SessionBus::open();
  if (!bus) return SecretFixOutcome::kFailed;
  VariantPtr reply;
  if (unlock) {
    Collection collection = default_collection(*bus);
    const std::string* path = std::get_if<std::string>(&collection);
    if (path == nullptr) return SecretFixOutcome::kFailed;
    const gchar* paths[] = {path->c_str()};
    reply = bus->call(kSecrets, kSecretsPath, kServiceInterface, "Unlock",
                      g_variant_new("(@ao)", g_variant_new_objv(paths, 1)), "(aoo)", kSecretCallMs);
  } else {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Collection.Label",
                          g_variant_new_string("Login"));
    reply = bus->call(kSecrets, kSecretsPath, kServiceInterface, "CreateCollection",
                      g_variant_new("(a{sv}s)", &properties, "default"), "(oo)", kSecretCallMs);
  }
  if (!reply) return SecretFixOutcome::kFailed;
  const gchar* prompt = nullptr;
  g_variant_get_child(reply.get(), 1, "&o", &prompt);
  if (std::string_view(prompt) == "/") return SecretFixOutcome::kDone;
  return run_prompt(context, *bus, prompt, deadline);
}

}  // namespace

bool secret_service_missing() {
  std::optional<SessionBus> bus = SessionBus::open();
  return !bus || missing_on(*bus);
}

SecretState secret_state() { return StateReader::instance().read(); }

SecretFixOutcome secret_fix(bool unlock, std::chrono::milliseconds deadline) {
  // The prompt's signal is dispatched in a context of this call's own.
  std::unique_ptr<GMainContext, Unref> context(g_main_context_new());
  g_main_context_push_thread_default(context.get());
  const SecretFixOutcome outcome = fix_on(context.get(), unlock, deadline);
  g_main_context_pop_thread_default(context.get());
  // Whatever the prompt's answer, the collection is read anew.
  StateReader::instance().forget();
  return outcome;
}

}  // namespace corvessa::service::signin
