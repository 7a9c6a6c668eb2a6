#include "app/gtk_dialogs.h"

#include <gtk/gtk.h>

#include <future>
#include <mutex>
#include <utility>

namespace corvessa::app {
namespace {

// The worker's end of one dialog: answered once, by the dialog's response or,
// should the dialog never get to answer, by the last owner letting go.
class Answer {
 public:
  ~Answer() { give(std::nullopt); }

  std::future<std::optional<std::string>> future() { return promise_.get_future(); }

  void give(std::optional<std::string> address) {
    std::call_once(given_, [&] { promise_.set_value(std::move(address)); });
  }

 private:
  std::once_flag given_;
  std::promise<std::optional<std::string>> promise_;
};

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

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto& answer = *static_cast<std::shared_ptr<Answer>*>(data);
  answer->give(response == GTK_RESPONSE_ACCEPT ? chosen_address(GTK_FILE_CHOOSER(dialog))
                                               : std::nullopt);
  // The reference the dialog was created with; the handler's data goes with it.
  g_object_unref(dialog);
}

struct Request {
  GtkFileChooserAction action;
  std::optional<std::string> proposed_name;
};

// On the event loop.
void show(const Request& request, std::shared_ptr<Answer> answer) {
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(nullptr, nullptr, request.action, nullptr, nullptr);
  if (request.proposed_name) {
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), request.proposed_name->c_str());
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
  }
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(on_response), new std::shared_ptr<Answer>(std::move(answer)),
      [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Answer>*>(data); },
      GConnectFlags{});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

std::optional<std::string> ask(desktop::UiThread& ui, Request request) {
  auto answer = std::make_shared<Answer>();
  std::future<std::optional<std::string>> answered = answer->future();
  ui.post([request = std::move(request), answer = std::move(answer)]() mutable {
    show(request, std::move(answer));
  });
  return answered.get();
}

}  // namespace

GtkDialogs::GtkDialogs(std::shared_ptr<desktop::UiThread> ui) : ui_(std::move(ui)) {}

std::optional<std::string> GtkDialogs::pick_folder() {
  return ask(*ui_, {.action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER});
}

std::optional<std::string> GtkDialogs::save_file(std::string_view default_name) {
  return ask(*ui_,
             {.action = GTK_FILE_CHOOSER_ACTION_SAVE, .proposed_name = std::string(default_name)});
}

}  // namespace corvessa::app
