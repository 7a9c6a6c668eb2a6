/*
 * Shows the system's file choosers on the event loop for a worker that waits for the answer.
 * pick_folder and save_file describe the dialog to ask, which posts show to the UI thread and
 * blocks on a future. The dialog's response or close_all fulfils it with a URI, or with nothing
 * when no choice was made. The caller must not be on the event-loop thread, which has to stay free
 * to run the dialog.
 */
#include "app/gtk_dialogs.h"

#include <gtk/gtk.h>

#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace corvessa::app {

// The worker's end of one dialog: answered once, by the dialog's response or,
// should the dialog never get to answer, by the last owner letting go.
class DialogAnswer {
 public:
  // Without this, a request dropped before it was shown would make the waiting get() throw a
  // broken promise instead of returning nothing.
  ~DialogAnswer() { give(std::nullopt); }

  std::future<std::optional<std::string>> future() { return promise_.get_future(); }

  void give(std::optional<std::string> address) {
    // Setting a promise twice throws. call_once makes a later answer, such as the destructor's
    // after a response, do nothing.
    std::call_once(given_, [&] { promise_.set_value(std::move(address)); });
  }

 private:
  std::once_flag given_;
  std::promise<std::optional<std::string>> promise_;
};

namespace {

std::optional<std::string> chosen_address(GtkFileChooser* chooser) {
  GFile* file = gtk_file_chooser_get_file(chooser);
  if (file == nullptr) return std::nullopt;
  char* uri = g_file_get_uri(file);
  std::optional<std::string> address =
      uri != nullptr ? std::optional<std::string>(uri) : std::nullopt;
  g_free(uri);
  g_object_unref(file);
  return address;
}

}  // namespace

// The dialogs on screen, each with the worker's end it answers. Touched on
// the event-loop thread only.
struct OpenDialogs {
  std::map<GtkNativeDialog*, std::shared_ptr<DialogAnswer>> shown;
};

namespace {

// Owned by the signal connection and deleted with it. Sharing `open` keeps the map alive for a
// response that comes after GtkDialogs has gone.
struct Shown {
  std::shared_ptr<DialogAnswer> answer;
  std::shared_ptr<OpenDialogs> open;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto& shown = *static_cast<Shown*>(data);
  shown.answer->give(response == GTK_RESPONSE_ACCEPT ? chosen_address(GTK_FILE_CHOOSER(dialog))
                                                     : std::nullopt);
  // Taken off the list before its reference is dropped, so close_all can't find a dialog that no
  // longer exists.
  shown.open->shown.erase(dialog);
  // The reference the dialog was created with; the handler's data goes with it.
  g_object_unref(dialog);
}

struct Request {
  GtkFileChooserAction action;
  std::string title;
  std::filesystem::path start;
  std::optional<std::string> proposed_name;
};

// On the event loop.
void show(const Request& request, std::shared_ptr<DialogAnswer> answer,
          const std::shared_ptr<OpenDialogs>& open) {
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(request.title.empty() ? nullptr : request.title.c_str(), nullptr,
                                  request.action, nullptr, nullptr);
  if (!request.start.empty()) {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), request.start.c_str());
  }
  // Only a save proposes a name, and only there can an existing file be overwritten, so the
  // confirmation goes with it.
  if (request.proposed_name) {
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), request.proposed_name->c_str());
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
  }
  open->shown.emplace(GTK_NATIVE_DIALOG(dialog), answer);
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(on_response),
      new Shown{.answer = std::move(answer), .open = open},
      [](gpointer data, GClosure*) { delete static_cast<Shown*>(data); }, GConnectFlags{});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

std::optional<std::string> ask(desktop::UiThread& ui, Request request,
                               std::shared_ptr<OpenDialogs> open) {
  auto answer = std::make_shared<DialogAnswer>();
  std::future<std::optional<std::string>> answered = answer->future();
  // The answer is moved, not copied: were ask to keep a share, dropping the closure would not be
  // the last owner letting go, and get() would wait for ever.
  ui.post([request = std::move(request), answer = std::move(answer),
           open = std::move(open)]() mutable { show(request, std::move(answer), open); });
  return answered.get();
}

}  // namespace

GtkDialogs::GtkDialogs(std::shared_ptr<desktop::UiThread> ui)
    : ui_(std::move(ui)), open_(std::make_shared<OpenDialogs>()) {}

GtkDialogs::~GtkDialogs() = default;

std::optional<std::string> GtkDialogs::pick_folder(const FolderRequest& request) {
  return ask(*ui_,
             {.action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
              .title = request.title,
              .start = request.start},
             open_);
}

std::optional<std::string> GtkDialogs::save_file(std::string_view default_name) {
  return ask(*ui_,
             {.action = GTK_FILE_CHOOSER_ACTION_SAVE, .proposed_name = std::string(default_name)},
             open_);
}

void GtkDialogs::close_all() {
  std::map<GtkNativeDialog*, std::shared_ptr<DialogAnswer>> shown;
  // The list is emptied first, so the loop works on its own copy, which also keeps the answers
  // alive when disconnecting deletes the handler's data.
  shown.swap(open_->shown);
  for (auto& [dialog, answer] : shown) {
    // Closed without a response: nothing else may answer for it.
    g_signal_handlers_disconnect_matched(dialog, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                         reinterpret_cast<gpointer>(on_response), nullptr);
    answer->give(std::nullopt);
    gtk_native_dialog_destroy(dialog);
    g_object_unref(dialog);
  }
}

}  // namespace corvessa::app
