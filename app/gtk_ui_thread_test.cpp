/*
 * Checks when tasks posted to GtkUiThread run, what becomes of them once it is destroyed, and how
 * the application's loop is ended from another thread. The first two tests turn the default main
 * context themselves; the last runs a whole GApplication.
 */
#include "app/gtk_ui_thread.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/testing/gtk_loop.h"

namespace corvessa::app {
namespace {

using testing::run_for;
using testing::run_until;

// Non-unique, so that a run does not hand its activation to another instance with the same id. The
// caller owns the reference.
GApplication* new_application() {
  return g_application_new("it.corvessa.desktop.uithread", G_APPLICATION_NON_UNIQUE);
}

TEST(AppUiThreadTest, ATaskRunsAfterTheCallbackThatPostedIt) {
  GApplication* application = new_application();
  GtkUiThread ui(application);
  std::vector<std::string> order;
  ui.post([&] {
    ui.post([&] { order.push_back("posted"); });
    order.push_back("caller");
  });
  // Joined before the loop turns, so this task is queued second. The outer task then runs first,
  // posting "posted" behind it and adding "caller" itself: caller, from a thread, posted.
  std::thread([&] { ui.post([&] { order.push_back("from a thread"); }); }).join();

  ASSERT_TRUE(run_until([&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<std::string>{"caller", "from a thread", "posted"}));
  g_object_unref(application);
}

TEST(AppUiThreadTest, TasksStillWaitingWhenItGoesAreDropped) {
  GApplication* application = new_application();
  auto ui = std::make_unique<GtkUiThread>(application);
  bool ran = false;
  ui->post([&] { ran = true; });
  // The idle source is still attached and fires below, but finds the flag it shares with the
  // object cleared.
  ui.reset();
  run_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(ran);
  g_object_unref(application);
}

TEST(AppUiThreadTest, ExitingTheLoopEndsTheRunningApplicationWithStatusZero) {
  GApplication* application = new_application();
  GtkUiThread ui(application);
  // Without a hold, an application with no windows would end by itself after activation, and the
  // exit would prove nothing.
  g_signal_connect(
      application, "activate",
      G_CALLBACK(+[](GApplication* running, gpointer) { g_application_hold(running); }), nullptr);
  std::thread quitter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ui.exit_loop();
  });
  EXPECT_EQ(g_application_run(application, 0, nullptr), 0);
  quitter.join();
  g_object_unref(application);
}

}  // namespace
}  // namespace corvessa::app
