/*
 * Drives the native file choosers on a real GTK loop. A worker thread asks GtkDialogs and blocks,
 * while the test's own thread turns the loop, finds the chooser among the toplevel windows and
 * answers it in the user's place. The worker's answer travels back through a future, which is
 * polled between turns of the loop: blocking on it instead would stop the loop that has to deliver
 * the answer. Chosen files and folders are compared as URIs, the form in which the dialogs answer.
 */
#include "app/gtk_dialogs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "app/gtk_ui_thread.h"
#include "app/testing/gtk_loop.h"
#include "platform/testing/temp_dir.h"

namespace corvessa::app {
namespace {

using testing::run_until;

// The chooser window the toolkit opened for a native dialog, where the
// desktop offers no portal: the case on a bare test display.
GtkFileChooser* shown_chooser() {
  // Stays null when no visible chooser is open; with several, the last in the list wins, so the
  // tests keep one open at a time. A hidden chooser does not count, as it is not asking anything.
  GtkFileChooser* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* it = windows; it != nullptr; it = it->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data))) {
      found = GTK_FILE_CHOOSER(it->data);
    }
  }
  // Frees the list alone: GTK puts no references on the windows in it, so the chooser returned is
  // borrowed and valid only while its dialog lives.
  g_list_free(windows);
  return found;
}

// What the chooser would answer with now.
std::string choice_of(GtkFileChooser* chooser) {
  // The file comes with a reference of its own, dropped below. It is null while nothing is chosen,
  // and the empty string then matches no expected address, so a caller's wait simply goes on.
  GFile* file = gtk_file_chooser_get_file(chooser);
  if (file == nullptr) return "";
  char* uri = g_file_get_uri(file);
  std::string address(uri);
  g_free(uri);
  g_object_unref(file);
  return address;
}

// The chooser as drawn, kept with the run's other files for a look.
void save_dialog(const char* name, GtkFileChooser* chooser) {
  // Only a mapped widget is sure to have a GDK window with contents to copy. A failed assertion
  // here leaves this helper, not the test that called it.
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(chooser)); }));
  // Time for the folder's list to be drawn.
  testing::run_for(std::chrono::milliseconds(300));
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(chooser));
  GdkPixbuf* picture = gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window),
                                                  gdk_window_get_height(window));
  ASSERT_NE(picture, nullptr);
  const std::filesystem::path saved =
      std::filesystem::path(std::getenv("CORVESSA_TEST_TMP")) / name;
  std::filesystem::create_directories(saved.parent_path());
  EXPECT_TRUE(gdk_pixbuf_save(picture, saved.c_str(), "png", nullptr, nullptr));
  g_object_unref(picture);
}

// Holds one question at a time: `ask` stores the worker's future and `answer` consumes it, so each
// `ask` is paired with one `answer`.
class AppDialogsTest : public ::testing::Test {
 protected:
  // Asks from a worker, as the commands do, and waits on the loop for the
  // chooser to appear.
  GtkFileChooser* ask(std::function<std::optional<std::string>()> call) {
    // The launch policy has to be explicit: a deferred call would start no thread, and its future
    // would never report ready to the polling in `answer`.
    answer_ = std::async(std::launch::async, std::move(call));
    // A fatal assertion cannot be used in a function that returns a value, so a chooser that never
    // appears comes back as null and the tests assert on it.
    EXPECT_TRUE(run_until([] { return shown_chooser() != nullptr; }));
    return shown_chooser();
  }

  // Polls with a zero wait, so that the loop keeps turning until the worker has returned. Taking
  // the result empties the future.
  std::optional<std::string> answer() {
    EXPECT_TRUE(run_until(
        [&] { return answer_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    return answer_.get();
  }

  // Builds the URI through GIO, as `choice_of` does, so that both sides escape special characters
  // alike. The path need not exist: nothing is read from disk.
  std::string address_of(const std::string& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    char* uri = g_file_get_uri(file);
    std::string address(uri);
    g_free(uri);
    g_object_unref(file);
    return address;
  }

  platform::testing::TempDir dir;
  std::shared_ptr<GtkUiThread> ui =
      std::make_shared<GtkUiThread>(G_APPLICATION(testing::test_application()));
  GtkDialogs dialogs{ui};
  // Declared last, so destroyed first: a future from std::async waits for its worker, which still
  // uses `dialogs` and `ui`.
  std::future<std::optional<std::string>> answer_;
};

TEST_F(AppDialogsTest, AChosenFolderReachesTheWaitingWorkerAsItsAddress) {
  GtkFileChooser* chooser = ask([&] { return dialogs.pick_folder({}); });
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), nullptr);
  // The worker is still waiting for the user.
  EXPECT_EQ(answer_.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);

  dir.mkdir("Corvessa");
  const std::string folder = address_of(dir.at("Corvessa"));
  // Selecting loads the parent folder first, so the choice settles later.
  ASSERT_TRUE(gtk_file_chooser_select_filename(chooser, dir.at("Corvessa").c_str()));
  // Answering before the selection has settled could hand the worker another folder or none.
  ASSERT_TRUE(run_until([&] { return choice_of(chooser) == folder; }));
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  EXPECT_EQ(answer(), folder);
}

TEST_F(AppDialogsTest, TheFolderChooserBearsItsTitleAndOpensInItsFolder) {
  dir.mkdir("Corvessa");
  dir.mkdir("Corvessa/Documenti");
  GtkFileChooser* chooser = ask([&] {
    return dialogs.pick_folder({.title = "La cartella sul computer", .start = dir.at("Corvessa")});
  });
  ASSERT_NE(chooser, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "La cartella sul computer");
  // GTK returns an allocated string, or null while the chooser has no current folder; null becomes
  // an empty path, and the wait below goes on.
  auto current = [&] {
    char* folder = gtk_file_chooser_get_current_folder(chooser);
    std::string path = folder != nullptr ? folder : "";
    g_free(folder);
    return path;
  };
  EXPECT_TRUE(run_until([&] { return current() == dir.at("Corvessa"); })) << current();
  save_dialog("folder-chooser.png", chooser);

  // Taken as it opened, it answers the folder it shows.
  const std::string folder = address_of(dir.at("Corvessa"));
  ASSERT_TRUE(run_until([&] { return choice_of(chooser) == folder; })) << choice_of(chooser);
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  EXPECT_EQ(answer(), folder);
}

TEST_F(AppDialogsTest, ACancelledChooserAnswersNothing) {
  GtkFileChooser* chooser = ask([&] { return dialogs.pick_folder({}); });
  ASSERT_NE(chooser, nullptr);
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  EXPECT_EQ(answer(), std::nullopt);
}

TEST_F(AppDialogsTest, AQuitClosesTheOpenChoosersAndTheirWorkersHearCancelled) {
  // Both kinds of chooser are put through the same steps, one after the other.
  const std::function<std::optional<std::string>()> calls[] = {
      [&] { return dialogs.pick_folder({}); },
      [&] { return dialogs.save_file("corvessa-registro.txt"); },
  };
  for (const auto& call : calls) {
    ASSERT_NE(ask(call), nullptr);
    dialogs.close_all();
    EXPECT_EQ(answer(), std::nullopt);
    // The first chooser has to be gone before the next round, or `ask` would find it again and
    // take it for the second one.
    EXPECT_TRUE(run_until([] { return shown_chooser() == nullptr; }));
  }
  // Nothing left to close.
  dialogs.close_all();
}

TEST_F(AppDialogsTest, SavingProposesTheNameAndAsksBeforeReplacing) {
  GtkFileChooser* chooser = ask([&] { return dialogs.save_file("corvessa-registro.txt"); });
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SAVE);
  char* name = gtk_file_chooser_get_current_name(chooser);
  EXPECT_STREQ(name, "corvessa-registro.txt");
  g_free(name);
  EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(chooser));

  // The proposed name joined to the folder set below: the test never types a name, so this address
  // also proves that the proposal is used.
  const std::string file = address_of(dir.at("corvessa-registro.txt"));
  ASSERT_TRUE(gtk_file_chooser_set_current_folder(chooser, dir.path().c_str()));
  // The folder loads on the loop, so the choice is awaited, not read at once.
  ASSERT_TRUE(run_until([&] { return choice_of(chooser) == file; }));
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  EXPECT_EQ(answer(), file);
}

}  // namespace
}  // namespace corvessa::app
