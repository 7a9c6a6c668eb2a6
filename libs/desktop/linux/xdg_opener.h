#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "desktop/ports/opener.h"

namespace corvessa::desktop::linux {

// The desktop's default applications through GIO and xdg-open.
class XdgOpener final : public Opener {
 public:
  // A path is handed on as a file URI.
  bool open(std::string_view target) override;
  // Runs {"xdg-open", url} without a shell and waits for it to exit; its
  // error output, or how it ended, when it failed.
  std::expected<void, std::string> open_and_wait(std::string_view url) override;
  // Asks the file manager on the session bus to show the item; without one,
  // opens the item's folder.
  bool reveal(const std::filesystem::path& item) override;
};

}  // namespace corvessa::desktop::linux
