#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/ports/dialogs.h"
#include "desktop/ports/ui_thread.h"

namespace corvessa::app {

// The toolkit's native file choosers (the desktop portal's where the desktop
// offers one), shown on the event loop and answered through their "response"
// signal, so that the loop keeps turning while the user chooses. A dialog
// whose task the loop drops answers "cancelled".
struct OpenDialogs;

class GtkDialogs final : public desktop::Dialogs {
 public:
  explicit GtkDialogs(std::shared_ptr<desktop::UiThread> ui);
  ~GtkDialogs() override;

  // A folder chooser with the request's title, opened in its folder.
  std::optional<std::string> pick_folder(const FolderRequest& request) override;
  // A save chooser that asks before replacing a file.
  std::optional<std::string> save_file(std::string_view default_name) override;

  // Closes the dialogs still open, which answer "cancelled": at quit, on
  // the event-loop thread, so that no worker waits for the user for ever.
  void close_all();

 private:
  std::shared_ptr<desktop::UiThread> ui_;
  std::shared_ptr<OpenDialogs> open_;
};

}  // namespace corvessa::app
