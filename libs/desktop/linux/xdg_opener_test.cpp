/*
 * Tests open_and_wait with a shell script that stands first on PATH as xdg-open, and reveal with a
 * small file manager on a private bus. The script records its arguments or ends in a chosen way,
 * and the test compares the result. The file manager serves from a thread with its own main loop,
 * because reveal blocks the test's thread until the reply comes; the two threads share the list of
 * shown items under a mutex.
 */
#include "desktop/linux/xdg_opener.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/linux/session_bus.h"
#include "platform/testing/temp_dir.h"
#include "service/testing/private_bus.h"

namespace corvessa::desktop::linux {
namespace {

// An "xdg-open" of the test's own, first on PATH while the object lives.
class FakeLauncher {
 public:
  explicit FakeLauncher(const std::string& script) {
    dir_.mkdir("bin");
    dir_.write("bin/xdg-open", "#!/bin/sh\n" + script);
    ::chmod(dir_.at("bin/xdg-open").c_str(), 0755);
    const char* path = std::getenv("PATH");
    // Copied before setenv, which may invalidate the pointer from getenv; an unset PATH is kept as
    // an empty text.
    previous_ = path != nullptr ? path : "";
    ::setenv("PATH", (dir_.at("bin") + ":" + previous_).c_str(), 1);
  }
  // Runs before the members are destroyed, so PATH no longer names the folder when dir_ goes.
  ~FakeLauncher() { ::setenv("PATH", previous_.c_str(), 1); }

  std::string at(std::string_view rel) const { return dir_.at(rel); }
  std::string read(std::string_view rel) const { return dir_.read(rel); }
  bool exists(std::string_view rel) const { return dir_.exists(rel); }

 private:
  platform::testing::TempDir dir_;
  std::string previous_;
};

TEST(XdgOpener, TheLauncherGetsTheAddressAsItsOneArgumentWithoutAShell) {
  // Writes the argument count and the first argument to a file one level above "bin", where read
  // finds it.
  FakeLauncher launcher("printf '%s|%s' \"$#\" \"$1\" > \"$(dirname \"$0\")/../argomenti\"\n");
  // A shell would split this at "&" and ";" and run the touch commands; the leading "1|" below
  // shows that it arrived whole, as one argument.
  const std::string url = "https://www.corvessa.it/app?a=1&b=$(touch preso);touch preso";
  EXPECT_TRUE(XdgOpener().open_and_wait(url));
  EXPECT_EQ(launcher.read("argomenti"), "1|" + url);
  EXPECT_FALSE(launcher.exists("bin/preso"));
}

TEST(XdgOpener, AFailingLauncherGivesItsErrorOutput) {
  // echo ends its line with a newline, which the expected text lacks because the output is
  // trimmed.
  FakeLauncher launcher("echo 'nessun browser configurato' >&2\nexit 3\n");
  EXPECT_EQ(XdgOpener().open_and_wait("https://www.corvessa.it"),
            std::unexpected(std::string("nessun browser configurato")));
}

TEST(XdgOpener, ASilentFailureSaysHowTheLauncherEnded) {
  FakeLauncher launcher("exit 4\n");
  const auto opened = XdgOpener().open_and_wait("https://www.corvessa.it");
  ASSERT_FALSE(opened);
  // Looks for the exit code alone, since the wording around it is GLib's.
  EXPECT_NE(opened.error().find('4'), std::string::npos) << opened.error();
}

TEST(XdgOpener, ABrowserLeftRunningWithTheErrorOutputDoesNotHoldTheWait) {
  // The background sleep keeps the error output open for 5 s. Waiting for the end of a pipe would
  // take that long, so a limit of 3 s tells the two apart.
  FakeLauncher launcher("sleep 5 &\nexit 0\n");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(XdgOpener().open_and_wait("https://www.corvessa.it"));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
}

TEST(XdgOpener, NoLauncherAtAllIsAnError) {
  const char* path = std::getenv("PATH");
  const std::string previous = path != nullptr ? path : "";
  // PATH names an empty folder, so the spawn itself fails and no child is ever waited for.
  platform::testing::TempDir empty;
  ::setenv("PATH", empty.path().c_str(), 1);
  EXPECT_FALSE(XdgOpener().open_and_wait("https://www.corvessa.it"));
  ::setenv("PATH", previous.c_str(), 1);
}

constexpr const char* kFileManagerXml =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/>"
    "</method></interface></node>";

// A file manager on the session bus of the moment that keeps the items it
// was asked to show.
class RecordingFileManager {
 public:
  // Returns once the thread has set loop_ and owned_, so the destructor has a loop to quit and
  // owned() can read its flag without the lock.
  RecordingFileManager() : thread_([this] { serve(); }) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return ready_; });
  }
  ~RecordingFileManager() {
    g_main_loop_quit(loop_);
    thread_.join();
  }

  bool owned() const { return owned_; }
  std::vector<std::string> shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* manager = static_cast<RecordingFileManager*>(self);
    const gchar** uris = nullptr;
    const gchar* startup_id = nullptr;
    // "^a&s" allocates the array but borrows its strings from the parameters. They are therefore
    // copied into shown_, and g_free releases the array alone.
    g_variant_get(parameters, "(^a&s&s)", &uris, &startup_id);
    {
      std::lock_guard lock(manager->mutex_);
      for (const gchar** uri = uris; *uri != nullptr; ++uri) manager->shown_.emplace_back(*uri);
    }
    g_free(uris);
    // Sent after the items are stored, so once reveal has returned, shown() already holds them.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  void serve() {
    GMainContext* context = g_main_context_new();
    // Must come before the object is registered: GIO delivers its calls to the context that is the
    // thread's default at that moment, here the one the loop below runs.
    g_main_context_push_thread_default(context);
    GDBusConnection* bus = connect_session_bus();
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kFileManagerXml, nullptr);
    static const GDBusInterfaceVTable vtable = {&on_call, nullptr, nullptr, {}};
    if (bus != nullptr) {
      g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", info->interfaces[0],
                                        &vtable, this, nullptr, nullptr);
      // Flag 4 tells the bus not to queue for a name that is taken, and an answer of 1 means that
      // this connection is now its primary owner.
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u),
          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (reply != nullptr) {
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        owned_ = result == 1;
        g_variant_unref(reply);
      }
    }
    loop_ = g_main_loop_new(context, FALSE);
    {
      std::lock_guard lock(mutex_);
      // Set even when no bus was reached, so the constructor does not wait forever; owned() then
      // stays false.
      ready_ = true;
    }
    changed_.notify_all();
    g_main_loop_run(loop_);
    g_main_loop_unref(loop_);
    if (bus != nullptr) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_dbus_node_info_unref(info);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool ready_ = false;
  bool owned_ = false;
  GMainLoop* loop_ = nullptr;
  std::vector<std::string> shown_;
  // Declared last, so that the mutex, the condition and the flags exist before serve() starts
  // using them.
  std::thread thread_;
};

TEST(XdgOpener, RevealAsksTheFileManagerToShowTheItem) {
  platform::testing::TempDir dir;
  std::optional<service::testing::PrivateBus> bus =
      service::testing::PrivateBus::start(dir.path(), false);
  if (!bus) GTEST_SKIP() << "no dbus-daemon";
  RecordingFileManager manager;
  ASSERT_TRUE(manager.owned());

  dir.write("lettera con spazi.txt", "cara Anna");
  EXPECT_TRUE(XdgOpener().reveal(dir.at("lettera con spazi.txt")));
  // The spaces in the file name arrive as %20, because the item travels as a URI.
  EXPECT_EQ(manager.shown(),
            std::vector<std::string>{"file://" + dir.path() + "/lettera%20con%20spazi.txt"});
}

}  // namespace
}  // namespace corvessa::desktop::linux
