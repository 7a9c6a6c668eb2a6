#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvessa::desktop {

// The desktop's own file dialogs. Each call shows its dialog on the event
// loop and blocks the calling thread until the user answers, so it is never
// made on the event-loop thread. The answer is the chosen location's address
// ("file:///home/anna/Corvessa"), which need not be a local path; none when
// the user cancelled.
class Dialogs {
 public:
  // How a folder chooser opens: its title, and the folder it shows first
  // (the toolkit's choice when empty).
  struct FolderRequest {
    std::string title;
    std::filesystem::path start;
  };

  virtual ~Dialogs() = default;

  virtual std::optional<std::string> pick_folder(const FolderRequest& request) = 0;

  // Proposes `default_name` as the new file's name.
  virtual std::optional<std::string> save_file(std::string_view default_name) = 0;
};

}  // namespace corvessa::desktop
