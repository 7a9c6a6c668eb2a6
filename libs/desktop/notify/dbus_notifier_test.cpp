/*
 * Runs the notifier against a mock notification server on a private session bus and checks which
 * calls reach that server. The order of setup matters: the bus comes first, then the mock, and the
 * notifier is built once the mock owns its name. Since `show` returns before any bus traffic, the
 * tests poll the mock's call log over a connection of their own. The notifier lives in an inner
 * block, so its destructor runs while the mock and the bus still exist, and the results are judged
 * after it.
 */
#include "desktop/notify/dbus_notifier.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/testing/patience.h"
#include "desktop/linux/session_bus.h"
#include "platform/testing/temp_dir.h"
#include "service/testing/private_bus.h"

namespace corvessa::desktop::notify {
namespace {

using namespace std::chrono_literals;

constexpr char kName[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kMock[] = "org.freedesktop.DBus.Mock";

// The arguments of a Notify call that the tests compare. The icon (index 2) and the hints (index
// 6) are not kept, and of the actions just the length of the array, where 0 means no buttons.
struct NotifyCall {
  std::string app_name;
  std::uint32_t replaces_id;
  std::string summary;
  std::string body;
  std::size_t actions;
  std::int32_t expire_timeout;
};

// dbusmock's notification server on the session bus of the moment, and a
// connection of the test's own to ask it what it was called with.
class MockServer {
 public:
  // `parameters`: the template's JSON parameters, e.g. its capabilities.
  explicit MockServer(const char* parameters) {
    std::vector<const char*> argv{"/usr/bin/python3", "-m", "dbusmock", "--template",
                                  "notification_daemon"};
    if (parameters != nullptr) {
      argv.push_back("-p");
      argv.push_back(parameters);
    }
    // g_subprocess_newv reads the array up to a null pointer, so this has to come last, after the
    // optional "-p" pair.
    argv.push_back(nullptr);
    // Errors are not collected here: a failed start leaves a null pointer, which `ready` turns
    // into false.
    process_ = g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_STDOUT_SILENCE, nullptr);
    bus_ = linux::connect_session_bus();
  }
  // Either pointer can be null after a failed start. Waiting after the forced exit makes sure the
  // process is gone before the bus under it is taken down and the next case starts its own.
  ~MockServer() {
    if (bus_ != nullptr) {
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
    if (process_ != nullptr) {
      g_subprocess_force_exit(process_);
      g_subprocess_wait(process_, nullptr, nullptr);
      g_object_unref(process_);
    }
  }

  // Whether the server took its name on the bus in time.
  bool ready() {
    if (process_ == nullptr || bus_ == nullptr) return false;
    const auto deadline = std::chrono::steady_clock::now() + base::testing::patience();
    while (std::chrono::steady_clock::now() < deadline) {
      // The question goes to the bus daemon, not to the mock, so it can be answered while Python
      // is still starting. A failed call leaves `owned` false and counts as "not yet".
      GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kName));
      gboolean owned = FALSE;
      if (reply != nullptr) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
      }
      if (owned) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // Replaces a method of the server with Python code of the test's own.
  void replace_method(const char* method, const char* in_signature, const char* out_signature,
                      const char* code) {
    // The first argument in the tuple is the interface, which is spelled like the bus name. A
    // failed call is not reported: the server would simply keep its old method.
    GVariant* reply =
        call(kName, kPath, kMock, "AddMethod",
             g_variant_new("(sssss)", kName, method, in_signature, out_signature, code));
    if (reply != nullptr) g_variant_unref(reply);
  }

  // A log that cannot be read counts as 0 calls, so a polling caller just tries again.
  std::size_t count(const char* method) {
    GVariant* calls = method_calls(method);
    const std::size_t n = calls == nullptr ? 0 : g_variant_n_children(calls);
    if (calls != nullptr) g_variant_unref(calls);
    return n;
  }

  // The calls of Notify so far, once there are at least `n` of them.
  std::vector<NotifyCall> notify_calls(std::size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + base::testing::patience();
    // When patience runs out the loop ends quietly and the result may be shorter than `n`; callers
    // therefore assert the size before they index.
    while (count("Notify") < n && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(25ms);
    }
    std::vector<NotifyCall> out;
    GVariant* calls = method_calls("Notify");
    if (calls == nullptr) return out;
    for (std::size_t i = 0; i < g_variant_n_children(calls); ++i) {
      GVariant* entry = g_variant_get_child_value(calls, i);
      GVariant* args = g_variant_get_child_value(entry, 1);
      // Each argument is logged inside a variant of its own. Unpacking gives a new reference, so
      // the box can be released at once, while the caller has to release the value.
      const auto arg = [&](std::size_t k) {
        GVariant* boxed = g_variant_get_child_value(args, k);
        GVariant* value = g_variant_get_variant(boxed);
        g_variant_unref(boxed);
        return value;
      };
      const auto text = [&](std::size_t k) {
        GVariant* value = arg(k);
        // The returned characters belong to the variant; copying them into a string first keeps
        // them valid after the unref.
        std::string s = g_variant_get_string(value, nullptr);
        g_variant_unref(value);
        return s;
      };
      NotifyCall call{.app_name = text(0), .summary = text(3), .body = text(4)};
      GVariant* replaces = arg(1);
      call.replaces_id = g_variant_get_uint32(replaces);
      g_variant_unref(replaces);
      GVariant* actions = arg(5);
      call.actions = g_variant_n_children(actions);
      g_variant_unref(actions);
      GVariant* timeout = arg(7);
      call.expire_timeout = g_variant_get_int32(timeout);
      g_variant_unref(timeout);
      out.push_back(std::move(call));
      g_variant_unref(args);
      g_variant_unref(entry);
    }
    g_variant_unref(calls);
    return out;
  }

 private:
  // Takes over the floating `args`, so callers don't release them. The reply is the caller's to
  // unref, and is null on an error or after 5000 ms without an answer.
  GVariant* call(const char* name, const char* path, const char* interface, const char* method,
                 GVariant* args) {
    return g_dbus_connection_call_sync(bus_, name, path, interface, method, args, nullptr,
                                       G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  }
  // The array of (time, arguments) of the method's calls.
  GVariant* method_calls(const char* method) {
    GVariant* reply = call(kName, kPath, kMock, "GetMethodCalls", g_variant_new("(s)", method));
    if (reply == nullptr) return nullptr;
    // The reply is a tuple of one element. The child holds its own reference and outlives the
    // tuple released next.
    GVariant* calls = g_variant_get_child_value(reply, 0);
    g_variant_unref(reply);
    return calls;
  }

  GSubprocess* process_ = nullptr;
  GDBusConnection* bus_ = nullptr;
};

// The same raw body is sent to both servers: "&" and "<" arrive escaped where markup is understood
// and untouched where it isn't. Two notifications with a single GetCapabilities call show that the
// answer is kept for later ones.
TEST(DbusNotifierTest, TheServerGetsTheBodyInTheFormItReads) {
  struct Case {
    const char* parameters;
    std::string body;
  };
  // The template's own capabilities include "body-markup".
  const Case cases[] = {
      {nullptr, "R&amp;D/&lt;bozza&gt;.txt was rejected"},
      {R"({"capabilities": "body"})", "R&D/<bozza>.txt was rejected"},
  };
  for (const Case& c : cases) {
    const std::string label = c.parameters == nullptr ? "markup" : "plain";
    platform::testing::TempDir dir;
    std::optional<service::testing::PrivateBus> bus =
        service::testing::PrivateBus::start(dir.path(), false);
    ASSERT_TRUE(bus) << "dbus-daemon did not start";
    MockServer server(c.parameters);
    ASSERT_TRUE(server.ready()) << "python3-dbusmock did not start";

    std::vector<NotifyCall> calls;
    {
      DbusNotifier notifier;
      notifier.show("Corvessa", "R&D/<bozza>.txt was rejected");
      notifier.show("Corvessa", "second");
      calls = server.notify_calls(2);
    }
    ASSERT_EQ(calls.size(), 2u) << label;
    EXPECT_EQ(calls[0].app_name, "Corvessa") << label;
    EXPECT_EQ(calls[0].replaces_id, 0u) << label;
    EXPECT_EQ(calls[0].summary, "Corvessa") << label;
    EXPECT_EQ(calls[0].body, c.body) << label;
    EXPECT_EQ(calls[0].actions, 0u) << label;
    EXPECT_EQ(calls[0].expire_timeout, -1) << label;
    EXPECT_EQ(calls[1].body, "second") << label;
    EXPECT_EQ(server.count("GetCapabilities"), 1u) << label;
  }
}

TEST(DbusNotifierTest, AServerThatDoesNotTellItsCapabilitiesGetsTheBodyEscaped) {
  platform::testing::TempDir dir;
  std::optional<service::testing::PrivateBus> bus =
      service::testing::PrivateBus::start(dir.path(), false);
  ASSERT_TRUE(bus) << "dbus-daemon did not start";
  // This server would get plain text if it answered, so an escaped body can only stem from the
  // failing GetCapabilities below.
  MockServer server(R"({"capabilities": "body"})");
  ASSERT_TRUE(server.ready()) << "python3-dbusmock did not start";
  server.replace_method("GetCapabilities", "", "as",
                        "raise dbus.exceptions.DBusException('no', "
                        "name='org.freedesktop.DBus.Error.Failed')");

  std::vector<NotifyCall> calls;
  {
    DbusNotifier notifier;
    notifier.show("Corvessa", "<b>R&D</b>");
    calls = server.notify_calls(1);
  }
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].body, "&lt;b&gt;R&amp;D&lt;/b&gt;");
}

TEST(DbusNotifierTest, AServerThatHangsHoldsUpNeitherTheCallerNorTheEnd) {
  platform::testing::TempDir dir;
  std::optional<service::testing::PrivateBus> bus =
      service::testing::PrivateBus::start(dir.path(), false);
  ASSERT_TRUE(bus) << "dbus-daemon did not start";
  MockServer server(nullptr);
  ASSERT_TRUE(server.ready()) << "python3-dbusmock did not start";
  // Sleeping 30 s is far beyond the 3 s allowed below, so the test cannot pass by waiting for the
  // server to finish.
  server.replace_method("Notify", "susssasa{sv}i", "u", "import time; time.sleep(30); ret = 1");

  const auto start = std::chrono::steady_clock::now();
  {
    DbusNotifier notifier;
    // With 21 notifications the queue's limit of 16 is passed even if the worker has already taken
    // some, so a full queue must not block either.
    for (std::size_t i = 0; i < DbusNotifier::kMaxWaiting + 5; ++i) notifier.show("Corvessa", "x");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    // Gives the worker time to get stuck inside Notify, so that the destructor has a call in
    // progress to cut short.
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

}  // namespace
}  // namespace corvessa::desktop::notify
